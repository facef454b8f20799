#pragma once
// Runs on the user-interface thread only.
//
// What happens when a tab's session completed a waveform frame: count it, load the device's
// stored zero lines on its first frame, keep the display list in step with the channel count,
// and let the waveform view repaint.

#include <cstdint>
#include <vector>

#include "shell/DeviceController.h"

namespace zivra {

class FrameRouter {
  public:
    explicit FrameRouter(DeviceController& devices) : devices_(devices) {}

    // SessionData for tab id; a tab that is gone is ignored.
    void onSessionData(std::intptr_t tabId);

  private:
    // Appends the tab's record channel; a write failure ends the recording with its notice.
    void record(DeviceTab& tab, bool current);
    // Loads "ZeroPos" values once the device has a number and channels; true when it did.
    bool loadZeros(DeviceTab& tab, std::int32_t channelCount);

    DeviceController& devices_;
};

}  // namespace zivra
