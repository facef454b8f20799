#pragma once
// Used on the user-interface thread only.

#include <cstdint>

namespace zivra {

// Turns a burst of device arrival and removal notifications into one device-list refresh
// 200 ms after the first of them.
class DeviceChangeDebounce {
  public:
    static constexpr std::uint32_t kArrival = 0x8000;         // DBT_DEVICEARRIVAL
    static constexpr std::uint32_t kRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE

    // True when the 200 ms timer must be started now.
    bool onDeviceChange(std::uint32_t event) {
        if (event != kArrival && event != kRemoveComplete)
            return false;
        if (pending_)
            return false;
        pending_ = true;
        return true;
    }
    // The timer fired: the caller kills it and refreshes.
    void onTimer() { pending_ = false; }
    bool pending() const { return pending_; }

  private:
    bool pending_ = false;
};

}  // namespace zivra
