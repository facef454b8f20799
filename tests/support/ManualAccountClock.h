#pragma once
// Any thread: the test thread moves the time, the client's worker and the fake network read
// it. Time stands still unless advanced; waits on it poll the real clock in 1 ms steps, so a
// waiter sees an advance promptly without the clock knowing its condition variable.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "account/AccountClock.h"

namespace zivra::test {

class ManualAccountClock final : public AccountClock {
  public:
    // An arbitrary fixed start, far from the clock's epoch.
    static TimePoint origin() { return TimePoint{} + std::chrono::hours(1000); }

    TimePoint now() override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline) override;

    void advance(std::chrono::milliseconds by);
    // Moves to at when that is later than now.
    void advanceTo(TimePoint at);
    // Time since origin().
    std::chrono::milliseconds elapsed();

    // Waits (real time, bounded) until some thread has started a wait on this clock after
    // the last advance, i.e. it has seen the current time and still decided to wait.
    bool awaitSleeper(std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_ = origin();
    unsigned advances_ = 0;
    unsigned sleptAfter_ = ~0u;
};

}  // namespace zivra::test
