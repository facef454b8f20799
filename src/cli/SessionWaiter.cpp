/*
 * Waits on a DeviceSession through two callbacks installed by the constructor. State changes and
 * data arrivals bump an event counter in a Shared block and notify its condition variable.
 * waitUntil runs a stage check again whenever the counter moves or a 50 ms slice passes. It
 * returns on Done, on a Failed session, on interruption or at the deadline. The info, frame-count
 * and tapped waits are this one loop with different checks. The data callback also hands each
 * newly counted frame to the optional tap.
 */
#include "cli/SessionWaiter.h"

#include <algorithm>

namespace zivra {
namespace {

// Longest sleep between checks. It bounds how late an interruption is noticed.
constexpr auto kSlice = std::chrono::milliseconds(50);

}  // namespace

SessionWaiter::SessionWaiter(std::shared_ptr<DeviceSession> session,
                             std::function<bool()> interrupted)
    : session_(std::move(session)), interrupted_(std::move(interrupted)) {
    // Captured weakly: a callback that runs after the waiter and its Shared block are gone returns
    // at once.
    std::weak_ptr<Shared> weakShared = shared_;
    // Any thread of the session.
    session_->setOnStateChanged([weakShared](DeviceSession& s) {
        const auto shared = weakShared.lock();
        if (!shared)
            return;
        const bool ready = s.state() == SessionState::Ready;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // Sticky: once Ready has been seen, a later Failed reads as a lost link.
            shared->wasReady = shared->wasReady || ready;
            ++shared->events;
        }
        shared->cv.notify_all();
    });
    // The receive thread: a frame may have ended.
    session_->setOnData([weakShared](DeviceSession& s) {
        const auto shared = weakShared.lock();
        if (!shared)
            return;
        // Frames counted by the one rule of frameCount(); the tap sees each new one once.
        const std::int64_t counted = s.statistics().sampleFrames;
        FrameTap tap;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // The tap runs only when sampleFrames grew since its last run. Chunks that leave the
            // count at 5 call nothing; reaching 6 calls the tap once.
            if (counted > shared->lastCounted) {
                shared->lastCounted = counted;
                tap = shared->tap;
            }
        }
        // Called outside our mutex, so a tap that takes the session lock does not nest the two
        // locks. setFrameTap is also not blocked while the tap runs.
        if (tap)
            tap(s);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // Counted only after the tap returned, so waitForTapped wakes once the frame is
            // already queued.
            if (tap)
                ++shared->tapped;
            ++shared->events;
        }
        shared->cv.notify_all();
    });
}

SessionWaiter::~SessionWaiter() {
    // Cleared so the session no longer calls into this waiter.
    session_->setOnStateChanged({});
    session_->setOnData({});
}

SessionWaiter::Stage SessionWaiter::infoStage() const {
    if (session_->state() != SessionState::Ready)
        return Stage::Identifying;
    const auto channels = session_->channelSnapshot();
    // Channels is the stage while the list is empty or no channel is active.
    if (channels.empty() || session_->activeChannelCount() <= 0)
        return Stage::Channels;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto channel = static_cast<std::int32_t>(i);
        if (!session_->channelCalibrated(channel) || !session_->channelRangeReported(channel))
            return Stage::Ranges;
    }
    if (!session_->sampleIntervalKnown())
        return Stage::SampleInterval;
    return Stage::Done;
}

template <typename Check>
SessionWaiter::Result SessionWaiter::waitUntil(Clock::time_point deadline, Check check) {
    Result result;
    while (true) {
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            // The counter is read before the check, so an event during the check makes the wait
            // below return at once instead of being missed.
            seen = shared_->events;
        }
        // Evaluated outside our mutex: the getters take the session lock, and the callbacks
        // take our mutex, so the two are never nested.
        const SessionState state = session_->state();
        result.stage = check();
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            // The state read here also marks Ready, even when no callback reported it.
            shared_->wasReady = shared_->wasReady || state == SessionState::Ready;
            result.wasReady = shared_->wasReady;
        }
        // Done is tested first, so a check that passed wins over a failure seen in the same pass.
        if (result.stage == Stage::Done) {
            result.outcome = Outcome::Done;
            return result;
        }
        if (state == SessionState::Failed) {
            result.outcome = Outcome::Failed;
            return result;
        }
        if (interrupted_ && interrupted_()) {
            result.outcome = Outcome::Interrupted;
            return result;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            result.outcome = Outcome::TimedOut;
            return result;
        }
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // Sleeps until an event arrives, the deadline passes or one slice has gone by.
        shared_->cv.wait_until(lock, std::min(deadline, now + kSlice),
                               [&] { return shared_->events != seen; });
    }
}

SessionWaiter::Result SessionWaiter::waitForInfo(Clock::time_point deadline) {
    return waitUntil(deadline, [this] { return infoStage(); });
}

SessionWaiter::Result SessionWaiter::waitForFrames(int frames, Clock::time_point deadline) {
    // For frames = 3 with the count at 10, want is 4, so the wait ends at 14: frame 11, the one in
    // progress, plus three whole frames. A value of 0 or less is treated as 1.
    const std::int64_t want = static_cast<std::int64_t>(std::max(frames, 1)) + 1;
    return waitForFrameCount(frameCount() + want - 1, deadline);
}

// The one rule for what counts as a frame, for capture and measure alike: frames that brought
// the instrument's samples to a calibrated channel, or in rolling mode (no frame ends) chunks
// that did. A frame made only of end markers or malformed chunks shows nothing received.
std::int64_t SessionWaiter::frameCount() const {
    return session_->statistics().sampleFrames;
}

SessionWaiter::Result SessionWaiter::waitForFrameCount(std::int64_t above,
                                                       Clock::time_point deadline) {
    return waitUntil(deadline, [&] { return frameCount() > above ? Stage::Done : Stage::Frames; });
}

void SessionWaiter::setFrameTap(FrameTap tap) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->tap = std::move(tap);
}

std::int64_t SessionWaiter::tappedCount() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->tapped;
}

SessionWaiter::Result SessionWaiter::waitForTapped(std::int64_t above, Clock::time_point deadline) {
    return waitUntil(deadline, [&] { return tappedCount() > above ? Stage::Done : Stage::Frames; });
}

// Done has no missing item and maps to "nothing".
const char* SessionWaiter::stageText(Stage stage) {
    switch (stage) {
        case Stage::Identifying:
            return "the identity answer";
        case Stage::Channels:
            return "the channel list";
        case Stage::Ranges:
            return "the channel calibration and ranges";
        case Stage::SampleInterval:
            return "the sample interval";
        case Stage::Frames:
            return "frames with samples";
        case Stage::Done:
            break;
    }
    return "nothing";
}

}  // namespace zivra
