#pragma once
// zivra-cli measure: feeds the frames of an identified session through the same measurements
// the window uses (a PWM tracker per channel, peakMean of the measured channel, the measurement
// card list) and collects what they show. Runs on the command's thread; frames are taken as
// snapshots after each wait, as the window takes them after each data message.

#include <cstdint>

#include "cli/MeasureReport.h"
#include "cli/SessionWaiter.h"
#include "link/DeviceSession.h"

namespace zivra {

class MeasureCommand {
  public:
    // Waits for `frames` frames newer than the one in progress and feeds each one; channel
    // counts from 0. On any outcome but Done, report holds what was measured so far.
    static SessionWaiter::Result collect(SessionWaiter& waiter, const DeviceSession& session,
                                         std::int32_t channel, int frames,
                                         SessionWaiter::Clock::time_point deadline,
                                         MeasureReport& report);
};

}  // namespace zivra
