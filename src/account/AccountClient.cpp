// The owner's calls run on the user-interface thread; run() and waitForTurn() on the worker.
#include "account/AccountClient.h"

#include "account/AccountServers.h"
#include "account/LoginExchange.h"
#include "account/SystemAccountNetwork.h"
#include "common/BuiltinConfig.h"
#include "common/KeySettings.h"
#include "common/SecureWipe.h"

namespace zivra {

AccountClient::Config AccountClient::Config::builtIn() {
    Config config;
    config.servers = AccountServers::builtIn();
    config.appKey = std::string(builtin::kAccountAppKey);
    return config;
}

// Starts from builtIn() so that the timing keeps its defaults, then replaces both the candidate
// list and the key.
AccountClient::Config AccountClient::Config::fromEnvironment(std::string_view serverSetting) {
    Config config = builtIn();
    config.servers = AccountServers::fromEnvironment(serverSetting);
    // A malformed key setting leaves the built-in one; the program reports it at start.
    config.appKey = KeySettings::process().lookup(KeySettings::Key::AccountAppKey).value;
    return config;
}

// A null network or clock falls back to the process-wide system network or steady clock, so only
// tests need to pass either.
AccountClient::AccountClient(Config config, std::shared_ptr<AccountNetwork> network,
                             std::shared_ptr<AccountClock> clock)
    : network_(network ? std::move(network) : SystemAccountNetwork::instance()),
      clock_(clock ? std::move(clock) : AccountClock::steady()),
      config_(std::move(config)) {}

AccountClient::~AccountClient() {
    stop();
    // stop() leaves worker_ in place when it runs on the worker itself, and destroying a joinable
    // std::thread would call std::terminate.
    if (worker_.joinable())
        worker_.detach();  // only when the owner destroys the client from its own notifier
}

void AccountClient::configure(Config config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = std::move(config);
}

void AccountClient::start(Notifier notify) {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The notifier is replaced even while the worker runs; run() copies notify_ under the lock
        // for each reply, so the new one applies from the next reply on.
        notify_ = std::move(notify);
        if (running_)
            return;
        previous = std::move(worker_);
    }
    // A worker that was asked to stop from its own notifier has not been joined yet.
    if (previous.joinable())
        previous.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because the lock was released during the join.
    if (running_)
        return;
    // Cleared so that a new worker does not leave at once after an earlier stop().
    stop_ = false;
    running_ = true;
    worker_ = std::thread(&AccountClient::run, this);
}

void AccountClient::requestLogin(std::string account, std::string password) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            // A refused request still has its password wiped before it is dropped.
            secureWipe(password);
            return;
        }
        // The request that has not started yet is wiped and replaced. A worker inside waitForTurn
        // sees pending_ and gives up its turn, so the older request never gets a reply.
        secureWipe(pendingPassword_);
        pendingAccount_ = std::move(account);
        pendingPassword_ = std::move(password);
        pending_ = true;
    }
    // Notified after unlocking; this wakes both run()'s wait and the clock wait inside
    // waitForTurn.
    cv_.notify_all();
}

bool AccountClient::takeReply(AccountReply& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!replyReady_)
        return false;
    out = std::move(reply_);
    // Reset after the move so that each reply is handed out at most once and reply_ keeps a
    // defined value.
    reply_ = AccountReply{};
    replyReady_ = false;
    return true;
}

void AccountClient::stop() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        pending_ = false;
        secureWipe(pendingPassword_);
        running_ = false;
        // On the worker itself (from the notifier) the thread cannot join itself. worker_ is then
        // joined by a later start() or detached in the destructor.
        if (worker_.get_id() != std::this_thread::get_id())
            worker = std::move(worker_);
    }
    cv_.notify_all();
    // Joined without the lock, since the worker's stop check and its relocking both need mutex_.
    if (worker.joinable())
        worker.join();
}

void AccountClient::run() {
    // The lock is held throughout, except while an exchange runs and while the notifier is called.
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        cv_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_)
            return;
        std::string account = std::move(pendingAccount_);
        std::string password = std::move(pendingPassword_);
        // Cleared so that the moved-from strings are surely empty for the next request and the
        // next wipe.
        pendingAccount_.clear();
        pendingPassword_.clear();
        pending_ = false;
        if (!waitForTurn(lock)) {
            secureWipe(password);
            continue;  // stopped, or the newer request is taken at the top
        }
        // Spacing runs from start to start. With a start at 0 s and a new request at 1.0 s, that
        // request waits until 2.2 s.
        lastStart_ = clock_->now();
        anyRequest_ = true;
        // Copied under the lock, so configure() during an exchange only changes later ones.
        const LoginExchange::Settings settings{config_.servers, config_.appKey, config_.timing};
        // Released before the exchange because the stop check below takes mutex_ itself.
        lock.unlock();

        LoginExchange exchange(network_, clock_);
        AccountReply reply = exchange.run(settings, account, password, [this] {
            std::lock_guard<std::mutex> stopLock(mutex_);
            return stop_;
        });
        secureWipe(password);

        lock.lock();
        // pending_ here means a newer request came during the exchange. The loop's wait then
        // returns at once and serves it.
        if (stop_ || pending_)
            continue;  // overtaken: this reply belongs to nobody
        reply_ = std::move(reply);
        replyReady_ = true;
        // Copied and called unlocked, so the notifier may call takeReply or stop without
        // deadlocking.
        const Notifier notify = notify_;
        lock.unlock();
        if (notify)
            notify();
        // run() must hold the lock again before it waits at the top of the loop.
        lock.lock();
    }
}

bool AccountClient::waitForTurn(std::unique_lock<std::mutex>& lock) {
    if (!anyRequest_)
        return true;
    // Uses the spacing configured at the time of the wait, not the one used for the previous
    // request.
    const AccountClock::TimePoint due = lastStart_ + config_.timing.spacing;
    while (true) {
        // Checked before each wait and after each wake-up, so a newer request or stop() ends the
        // wait at once.
        if (stop_ || pending_)
            return false;
        if (clock_->now() >= due)
            return true;
        clock_->waitUntil(lock, cv_, due);
    }
}

}  // namespace zivra
