#pragma once
// Waits, bounded by a deadline, until a DeviceSession has identified its instrument and learnt
// its channels, and then for complete frames. Event-driven: the session's state and data
// callbacks wake the waiting thread; the wait is sliced at 50 ms so an interruption is seen.
//
// Threads: the constructor, the waits and the destructor run on the caller's thread; the
// installed callbacks run on the session's worker threads and only record and notify.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "link/DeviceSession.h"

namespace zivra {

class SessionWaiter {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Outcome { Done, Failed, TimedOut, Interrupted };

    // What was still missing when a wait ended; Done when nothing was.
    enum class Stage { Identifying, Channels, Ranges, SampleInterval, Frames, Done };

    struct Result {
        Outcome outcome = Outcome::TimedOut;
        Stage stage = Stage::Identifying;
        bool wasReady =
            false;  // the session reached Ready at some point (a later Failed is a lost link)

        friend bool operator==(const Result&, const Result&) = default;
    };

    // Installs the session's onStateChanged and onData callbacks (before startIdentify, so no
    // change is missed). interrupted, when given, is polled at every slice.
    explicit SessionWaiter(std::shared_ptr<DeviceSession> session,
                           std::function<bool()> interrupted = {});
    // Removes the callbacks again.
    ~SessionWaiter();
    SessionWaiter(const SessionWaiter&) = delete;
    SessionWaiter& operator=(const SessionWaiter&) = delete;

    // Until the session is Ready, has its channel list, every channel is calibrated and has had
    // its range reported, and the sample interval is known.
    Result waitForInfo(Clock::time_point deadline);

    // Until `frames` frames with samples have been rendered after this call. The frame in
    // progress when it is called may lack its first chunks (they arrived before the channels
    // were calibrated), so it is not counted. In rolling mode, where the instrument sends no
    // frame ends, every chunk with samples counts as a frame.
    Result waitForFrames(int frames, Clock::time_point deadline);

    // Frames counted the way waitForFrames counts them, so far; monotonic.
    std::int64_t frameCount() const;

    // Until frameCount() exceeds `above`. Reading frameCount() after taking a snapshot and
    // waiting above it gives a newer frame each time; frameCount() + 1 before the first wait
    // skips the frame in progress.
    Result waitForFrameCount(std::int64_t above, Clock::time_point deadline);

    // Called on the receive thread with every frame frameCount() counts, right after the
    // session rendered it: the session lock is free and no new data is taken until the tap
    // returns, so a snapshot taken in it is exactly that frame. Replaces any earlier tap.
    using FrameTap = std::function<void(DeviceSession&)>;
    void setFrameTap(FrameTap tap);

    // Frames handed to the tap so far (counted after the tap returned), and a wait until that
    // count exceeds `above`.
    std::int64_t tappedCount() const;
    Result waitForTapped(std::int64_t above, Clock::time_point deadline);

    // What is still missing for waitForInfo; Done when complete. Callable at any time.
    Stage infoStage() const;

    static const char* stageText(Stage stage);

  private:
    // Shared with the callbacks, which may outlive this object on a worker thread.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::uint64_t events = 0;
        bool wasReady = false;
        FrameTap tap;
        std::int64_t lastCounted = 0;  // frame count when the tap last ran
        std::int64_t tapped = 0;
    };

    template <typename Check>
    Result waitUntil(Clock::time_point deadline, Check check);

    std::shared_ptr<DeviceSession> session_;
    std::function<bool()> interrupted_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace zivra
