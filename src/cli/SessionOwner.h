#pragma once
// Holds a DeviceSession for zivra-cli and ends it the way every owner does: stop, then
// waitStopped (200 ms). Runs on the thread that owns the session.

#include <cstdint>
#include <memory>

#include "link/DeviceSession.h"

namespace zivra {

class SessionOwner {
  public:
    static constexpr std::uint32_t kStopWaitMs = 200;
    // The process ends right after; a stop sequence still closing the port gets this much more
    // so it is not cut off half-way.
    static constexpr std::uint32_t kExitStopWaitMs = 3000;

    explicit SessionOwner(std::shared_ptr<DeviceSession> session);
    // release() when not done yet.
    ~SessionOwner();
    SessionOwner(const SessionOwner&) = delete;
    SessionOwner& operator=(const SessionOwner&) = delete;

    // stop + waitStopped; the session reference is dropped afterwards. Returns whether the stop
    // sequence finished. Only the first call acts.
    bool release();

  private:
    std::shared_ptr<DeviceSession> session_;
    bool stopped_ = false;
};

}  // namespace zivra
