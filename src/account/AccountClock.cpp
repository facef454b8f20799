// Any thread.
#include "account/AccountClock.h"

namespace zivra {
namespace {

class SteadyAccountClock final : public AccountClock {
  public:
    TimePoint now() override { return Clock::now(); }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline) override {
        // The result is ignored: callers re-read now() to learn whether the deadline came.
        cv.wait_until(lock, deadline);
    }
};

}  // namespace

std::shared_ptr<AccountClock> AccountClock::steady() {
    // Built once on the first call as a thread-safe static, so every caller shares one clock.
    static const std::shared_ptr<AccountClock> clock = std::make_shared<SteadyAccountClock>();
    return clock;
}

}  // namespace zivra
