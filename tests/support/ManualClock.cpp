// Any thread.
#include "ManualClock.h"

namespace zivra::test {

AccountClock::TimePoint ManualClock::now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

// Returns at once when the deadline has passed; otherwise it records a sleep and gives the caller
// a 1 ms real-time wait on its own variable.
void ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline) {
    {
        std::lock_guard<std::mutex> own(mutex_);
        if (now_ >= deadline)
            return;
        // Equal counters tell `awaitSleeper` that a thread saw the current time and still chose to
        // wait.
        sleptAfter_ = advances_;
    }
    changed_.notify_all();
    cv.wait_for(lock, std::chrono::milliseconds(1));
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
    ++advances_;
}

// Only a later time counts as an advance.
void ManualClock::advanceTo(TimePoint at) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (at > now_) {
        now_ = at;
        ++advances_;
    }
}

std::chrono::milliseconds ManualClock::elapsed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - origin());
}

// Bounded by real time, since this clock's time moves only when advanced.
bool ManualClock::awaitSleeper(std::chrono::milliseconds realTimeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, realTimeout, [this] { return sleptAfter_ == advances_; });
}

}  // namespace zivra::test
