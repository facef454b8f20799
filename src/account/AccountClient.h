#pragma once
// Threads: start, requestLogin, takeReply, configure and stop are called by the owner (the
// user-interface thread); one worker thread runs the exchanges; the notifier runs on the
// worker with no lock held.
//
// Logs into the account server and brings back the account's devices. Requests are spaced at
// least 2.2 s apart; a request still waiting for its turn is replaced by a newer one, and a
// reply whose request was overtaken is never published. A finished reply is announced through
// the notifier (the main window posts its message with it) and collected with takeReply.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountClock.h"
#include "account/AccountNetwork.h"
#include "account/AccountReply.h"
#include "account/AccountTiming.h"

namespace zivra {

class AccountClient {
  public:
    using Notifier = std::function<void()>;

    struct Config {
        std::vector<std::string> servers;  // host:port texts, tried in order
        std::string appKey;                // 32 lower-case hexadecimal characters
        AccountTiming timing;

        // The built-in candidates and key.
        static Config builtIn();
        // The key of KeySettings::process() (the built-in one unless the user set another)
        // with the candidates of AccountServers::fromEnvironment: the ZIVRA_ACCOUNT_SERVERS
        // list, else serverSetting (the per-user "Account"/"Servers" value), else the built-in
        // ones.
        static Config fromEnvironment(std::string_view serverSetting = {});
    };

    explicit AccountClient(Config config = Config::fromEnvironment(),
                           std::shared_ptr<AccountNetwork> network = nullptr,
                           std::shared_ptr<AccountClock> clock = nullptr);
    ~AccountClient();
    AccountClient(const AccountClient&) = delete;
    AccountClient& operator=(const AccountClient&) = delete;

    // Replaces the configuration for the requests that start afterwards.
    void configure(Config config);

    // Stores the notifier; starts the worker when it is not running.
    void start(Notifier notify);
    // Ignored while the worker is not running. Replaces a request that has not started yet.
    // Both texts are UTF-8; the password is kept only until its exchange has been built.
    void requestLogin(std::string account, std::string password);
    // Moves a finished reply out; false when there is none.
    bool takeReply(AccountReply& out);
    // Ends the worker: drops a waiting request, cuts a running exchange short at its next
    // slice and joins the thread. From the notifier (the worker itself) it only asks.
    void stop();

  private:
    void run();
    // Waits out the spacing after the previous request. False when stopped or a newer request
    // arrived meanwhile.
    bool waitForTurn(std::unique_lock<std::mutex>& lock);

    const std::shared_ptr<AccountNetwork> network_;
    const std::shared_ptr<AccountClock> clock_;

    std::mutex mutex_;
    std::condition_variable cv_;
    Config config_;
    Notifier notify_;
    bool running_ = false;
    bool stop_ = false;
    bool pending_ = false;
    std::string pendingAccount_;
    std::string pendingPassword_;
    bool replyReady_ = false;
    AccountReply reply_;
    bool anyRequest_ = false;
    AccountClock::TimePoint lastStart_{};
    std::thread worker_;
};

}  // namespace zivra
