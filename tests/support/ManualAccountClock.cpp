// Any thread.
#include "ManualAccountClock.h"

namespace zivra::test {

AccountClock::TimePoint ManualAccountClock::now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

// Called with the caller's own lock held; this clock's mutex is taken inside it and released
// before the caller's wait.
void ManualAccountClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                   TimePoint deadline) {
    {
        std::lock_guard<std::mutex> own(mutex_);
        if (now_ >= deadline)
            return;
        // Marks that a wait began after the latest advance, which is what `awaitSleeper` looks
        // for.
        sleptAfter_ = advances_;
    }
    changed_.notify_all();
    // Waits only 1 ms of real time and returns, so the caller's loop re-reads `now()` and notices
    // an advance without being notified.
    cv.wait_for(lock, std::chrono::milliseconds(1));
}

void ManualAccountClock::advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
    ++advances_;
}

void ManualAccountClock::advanceTo(TimePoint at) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A target at or before now changes nothing and does not count as an advance, so it does not
    // cancel a sleeper already seen.
    if (at > now_) {
        now_ = at;
        ++advances_;
    }
}

std::chrono::milliseconds ManualAccountClock::elapsed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - origin());
}

bool ManualAccountClock::awaitSleeper(std::chrono::milliseconds realTimeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `sleptAfter_` starts at ~0u, so before the first wait this stays false. After
    // `advance(100ms)`, `advances_` is 1 and a sleeper must write 1 before this returns true.
    return changed_.wait_for(lock, realTimeout, [this] { return sleptAfter_ == advances_; });
}

}  // namespace zivra::test
