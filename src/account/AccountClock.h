#pragma once
// Any thread. The monotonic clock of the account client, replaceable so that tests can drive
// the spacing between requests and the exchange's deadlines by hand.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zivra {

class AccountClock {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~AccountClock() = default;

    virtual TimePoint now() = 0;

    // Waits on cv (lock held on entry and on return) until it is notified, deadline has come,
    // or spuriously: callers re-check their condition and the time.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint deadline) = 0;

    // std::chrono::steady_clock.
    static std::shared_ptr<AccountClock> steady();
};

}  // namespace zivra
