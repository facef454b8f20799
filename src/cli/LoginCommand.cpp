// Main thread of zivra-cli.
#include "cli/LoginCommand.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "account/AccountClient.h"
#include "account/AccountServers.h"
#include "account/LoginMessage.h"
#include "cli/LoginReport.h"
#include "common/KeySettings.h"
#include "common/SecureWipe.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

std::string errorLine(const std::string& text) {
    return "zivra-cli: " + text + "\n";
}

// Empty when the account can be sent; otherwise why not.
std::string accountProblem(const std::string& account) {
    // The conversion replaces each bad sequence with U+FFFD; the round trip shows it.
    const std::wstring wide = utf8ToWide(account);
    // A bad sequence does not survive the round trip: a lone byte 0xFF becomes U+FFFD, which
    // encodes back as EF BF BD, so the strings differ.
    if (wideToUtf8(wide) != account)
        return "ACCOUNT must be UTF-8 text";
    std::size_t characters = 0;
    // The checks work byte by byte. Bytes of multibyte characters are all 0x80 or above, so only
    // ASCII controls and DEL match here. Characters are counted by their lead bytes, the ones not
    // of the form 10xxxxxx, so "é" (C3 A9) counts once.
    for (const unsigned char c : account) {
        if (c < 0x20 || c == 0x7F)
            return "ACCOUNT must not contain control characters";
        if ((c & 0xC0) != 0x80)
            ++characters;
    }
    // The 32 in the message has to be kept in step with kMaxAccountCharacters.
    if (characters > LoginCommand::kMaxAccountCharacters)
        return "ACCOUNT must be at most 32 characters";
    return {};
}

// The candidates as the window chooses them: ZIVRA_ACCOUNT_SERVERS when it names any, else the
// setting "Account"/"Servers" when it does, else the built-in ones. Every entry must be
// HOST:PORT, so that a typo is reported instead of silently skipped.
bool chooseServers(const CliEnvironment& env, std::vector<std::string>& servers, std::string& err) {
    std::optional<std::string> value;
    if (env.environmentVariable)
        value = env.environmentVariable(AccountServers::kEnvironmentVariable);
    const std::string setting = env.accountServerSetting ? env.accountServerSetting() : "";
    // The variable is named as the source of an error only when it parses to at least one entry.
    // When it is unset, empty or yields nothing, the setting is named instead.
    const bool fromEnvironment = value && !AccountServers::parseList(*value).empty();
    servers = AccountServers::choose(value ? std::optional<std::string_view>(*value) : std::nullopt,
                                     setting);
    const std::string source =
        fromEnvironment ? AccountServers::kEnvironmentVariable : "the setting Account/Servers";
    // Checking stops at the first entry parseCandidate refuses, and the error quotes that entry.
    for (const std::string& server : servers) {
        if (!AccountServers::parseCandidate(server)) {
            err = errorLine(source + ": '" + server + "' is not HOST:PORT (port 1 to 65535)");
            return false;
        }
    }
    return true;
}

// Waits for the client's notifier, polling for Ctrl+C.
class ReplyWait {
  public:
    // done_ is set under the lock, so a waiter between its test of done_ and its wait cannot miss
    // the notification.
    void notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }

    // False when interrupted or the limit passed.
    bool wait(std::chrono::milliseconds limit, const std::function<bool()>& interrupted) {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> lock(mutex_);
        // A condition variable is not woken by Ctrl+C, so the wait wakes every 50 ms to check
        // interrupted and the limit. A late notification therefore still loses once the limit has
        // passed.
        while (!done_) {
            if (interrupted && interrupted())
                return false;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            cv_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

CliExitCode exitCodeOf(LoginOutcome outcome) {
    switch (outcome) {
        case LoginOutcome::Accepted:
            return CliExitCode::Ok;
        case LoginOutcome::Rejected:
            return CliExitCode::LoginRejected;
        case LoginOutcome::Throttled:
            return CliExitCode::LoginThrottled;
        case LoginOutcome::NoServer:
            break;
    }
    // NoServer, and any value outside the listed cases, maps to the NoServer exit code.
    return CliExitCode::NoServer;
}

}  // namespace

CliExitCode LoginCommand::run(const CliOptions& options, const CliEnvironment& env,
                              std::string& out, std::string& err) {
    // The account, the server list and the app key are all checked before the password is read, so
    // a usage error never consumes standard input.
    if (const std::string problem = accountProblem(options.account); !problem.empty()) {
        err = errorLine(problem);
        return CliExitCode::Usage;
    }
    std::vector<std::string> servers;
    if (!chooseServers(env, servers, err))
        return CliExitCode::Usage;
    auto appKey = KeySettings(env.environmentVariable, env.userSetting)
                      .lookup(KeySettings::Key::AccountAppKey);
    if (!appKey.ok()) {
        err = errorLine(appKey.error);
        return CliExitCode::Usage;
    }

    std::string password;
    // Without a readPassword hook the result counts as Empty.
    const PasswordInput::Result read =
        env.readPassword ? env.readPassword(password) : PasswordInput::Result::Empty;
    switch (read) {
        case PasswordInput::Result::Ok:
            break;
        case PasswordInput::Result::Interrupted:
            err = errorLine("interrupted");
            return CliExitCode::Interrupted;
        case PasswordInput::Result::Empty:
            err = errorLine("no password on standard input");
            return CliExitCode::Usage;
        case PasswordInput::Result::Failed:
            err = errorLine("cannot read the password from standard input");
            return CliExitCode::Usage;
        case PasswordInput::Result::TooLong:
            break;  // reported as not a password below
    }
    // On this path the password is wiped before returning, so it does not stay in memory after an
    // error.
    if (read == PasswordInput::Result::TooLong || !LoginMessage::passwordNumber(password)) {
        secureWipe(password);
        err = errorLine("the password must be 1 to 10 digits with a value below 2147483648");
        return CliExitCode::Usage;
    }

    AccountClient::Config config = AccountClient::Config::builtIn();
    config.servers = servers;
    config.appKey = std::move(appKey.value);
    // start comes before requestLogin. The notifier runs on the client's worker and only sets the
    // flag that the main thread waits on.
    AccountClient client(config, env.accountNetwork, env.accountClock);
    ReplyWait replyWait;
    client.start([&replyWait] { replyWait.notify(); });
    client.requestLogin(options.account, std::move(password));
    secureWipe(password);  // moved from; cleared for certain
    // The exchange ends by its own deadline; the margin covers a busy machine.
    const bool replied =
        replyWait.wait(config.timing.deadline + std::chrono::seconds(10), env.interrupted);
    AccountReply reply;
    // takeReply is tried only after a notification. stop runs on every path once start has been
    // called, so the worker is stopped before replyWait, which the notifier captures by reference,
    // leaves scope.
    const bool taken = replied && client.takeReply(reply);
    client.stop();
    if (!taken) {
        // interrupted is asked again here so that Ctrl+C during the wait is reported as
        // interrupted rather than as no server.
        if (env.interrupted && env.interrupted()) {
            err = errorLine("interrupted");
            return CliExitCode::Interrupted;
        }
        reply = AccountReply{};  // no reply in time is no server
    }
    // The server list is passed so that the no-server report can name the candidates tried.
    out = options.json ? LoginReport::json(reply, servers) : LoginReport::plain(reply, servers);
    return exitCodeOf(reply.outcome);
}

}  // namespace zivra
