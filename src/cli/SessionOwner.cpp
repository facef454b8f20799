/*
 * Stops the owned DeviceSession once, on release() or on destruction, and remembers whether the
 * stop finished.
 */
#include "cli/SessionOwner.h"

namespace zivra {

SessionOwner::SessionOwner(std::shared_ptr<DeviceSession> session) : session_(std::move(session)) {}

SessionOwner::~SessionOwner() {
    release();
}

bool SessionOwner::release() {
    if (!session_)
        return stopped_;
    session_->stop();
    // The longer exit wait runs only when the first wait did not see the stop finish.
    stopped_ = session_->waitStopped(kStopWaitMs) || session_->waitStopped(kExitStopWaitMs);
    session_.reset();
    return stopped_;
}

}  // namespace zivra
