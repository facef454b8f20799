#pragma once
// Runs on the account client's worker thread.
// One login: the request to each server candidate in turn until one gives a login reply,
// within one overall deadline and a receive window per candidate.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountClock.h"
#include "account/AccountNetwork.h"
#include "account/AccountReply.h"
#include "account/AccountTiming.h"

namespace zivra {

class LoginExchange {
  public:
    using StopCheck = std::function<bool()>;

    struct Settings {
        std::vector<std::string> servers;  // host:port, in order
        std::string appKey;
        AccountTiming timing;
    };

    LoginExchange(std::shared_ptr<AccountNetwork> network, std::shared_ptr<AccountClock> clock);

    // The outcome; NoServer as well when stopped() turned true on the way (the caller drops
    // that reply). A password without a number, or an account that is not UTF-8, gives
    // Rejected without a datagram sent.
    AccountReply run(const Settings& settings, const std::string& account,
                     const std::string& password, const StopCheck& stopped);

  private:
    using TimePoint = AccountClock::TimePoint;
    enum class Step { Reply, NextCandidate, Stop };

    Step tryCandidate(const std::string& candidate, const std::string& request,
                      const Settings& settings, TimePoint deadline, const StopCheck& stopped,
                      AccountReply& reply);

    std::shared_ptr<AccountNetwork> network_;
    std::shared_ptr<AccountClock> clock_;
};

}  // namespace zivra
