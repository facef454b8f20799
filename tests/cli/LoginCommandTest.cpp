// zivra-cli login over a scripted network on a manual clock: the command line, the checks of
// the account and the password before anything is sent, the outputs and the exit codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FakeAccountNetwork.h"
#include "cli/CliApp.h"
#include "cli/LoginReport.h"
#include "common/BuiltinConfig.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using Kind = FakeAccountNetwork::Kind;
using Datagram = FakeAccountNetwork::Datagram;
using Server = FakeAccountNetwork::Server;

// The single password every test feeds. run fails the test if it ever shows up in stdout or
// stderr.
const std::string kPassword = "987654";

// Wires every hook of CliEnvironment to a member variable through lambdas that capture this. A
// test changes a field between calls to run instead of rebuilding the environment.
class LoginCommandTest : public ::testing::Test {
  protected:
    LoginCommandTest() {
        // Copies the member password into the output and returns readResult. Any typed value can
        // therefore be paired with any read outcome, including Empty, TooLong, Failed and
        // Interrupted.
        env.readPassword = [this](std::string& out) {
            out = password;
            return readResult;
        };
        // Only these two names are known, and every other variable reads as unset. A nullopt
        // member means the variable is absent, while an empty string means it is present but
        // empty.
        env.environmentVariable = [this](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "ZIVRA_ACCOUNT_SERVERS")
                return servers;
            if (std::string(name) == "ZIVRA_ACCOUNT_APP_KEY")
                return appKeyVariable;
            return std::nullopt;
        };
        // Returns appKeySetting only for section Keys and name AccountAppKey; every other setting
        // reads as an empty string.
        env.userSetting = [this](const char* section, const char* name) {
            return std::string(section) == "Keys" && std::string(name) == "AccountAppKey"
                       ? appKeySetting
                       : std::string();
        };
        // Never interrupted here; the interrupted path is reached through readResult instead.
        env.interrupted = [] { return false; };
        // The command receives the same network and clock objects the fixture holds. The scripted
        // 5 ms answer delays therefore run on the manual clock.
        env.accountNetwork = network;
        env.accountClock = clock;
    }

    // Clearing both streams first means the test's assertions see only this call's output.
    int run(const std::vector<std::string>& args) {
        out.clear();
        err.clear();
        const int code = CliApp::run(args, env, out, err);
        // Checked on every call, whether it succeeds or fails, across both streams together.
        EXPECT_EQ((out + err).find(kPassword), std::string::npos) << "the password was printed";
        return code;
    }

    // Counts every Send the fake network recorded since the fixture was built, not just for the
    // last run. That is why tests compare against a count taken before the call.
    std::size_t sends() const { return network->eventsOf(Kind::Send).size(); }

    // Declared before network, so it is already built when network's initializer uses it. Members
    // initialize in declaration order, and swapping the two would hand the network an empty
    // pointer.
    std::shared_ptr<ManualAccountClock> clock = std::make_shared<ManualAccountClock>();
    std::shared_ptr<FakeAccountNetwork> network = std::make_shared<FakeAccountNetwork>(clock);
    CliEnvironment env;
    std::string password = kPassword;
    PasswordInput::Result readResult = PasswordInput::Result::Ok;
    // A single loopback server on port 7000. It is the address the outcome tests script through
    // loopback(1, 7000).
    std::optional<std::string> servers = "127.0.0.1:7000";
    std::optional<std::string> appKeyVariable;
    std::string appKeySetting;
    std::string out;
    std::string err;
};

TEST_F(LoginCommandTest, BadCommandLinesAndAccountsSendNothing) {
    struct Row {
        std::vector<std::string> args;
        std::string error;
    };
    // Each row must be refused by the argument checks. These cover a password given as an
    // argument, options that belong to other commands, --json with a value, bytes that are not
    // UTF-8, a tab, and a 33-character account (one over the 32 limit).
    const std::vector<Row> rows = {
        {{"login"}, "missing ACCOUNT for login"},
        {{"login", "13800138000", kPassword},
         "unexpected argument after ACCOUNT (the password is read from standard input)"},
        {{"login", ""}, "ACCOUNT must not be empty"},
        {{"login", "a", "--timeout", "5"}, "option --timeout is not valid for login"},
        {{"login", "a", "--frames", "2"}, "option --frames is not valid for login"},
        {{"login", "a", "--json=1"}, "option --json takes no value"},
        {{"login", "a\xFF"}, "ACCOUNT must be UTF-8 text"},
        {{"login", "a\tb"}, "ACCOUNT must not contain control characters"},
        {{"login", std::string(33, '1')}, "ACCOUNT must be at most 32 characters"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.args), 2) << "args " << ::testing::PrintToString(row.args);
        // find(...) == 0 requires the message to start the stderr text; further text may follow
        // it.
        EXPECT_EQ(err.find("zivra-cli: " + row.error), 0u)
            << "args " << ::testing::PrintToString(row.args) << ": " << err;
        EXPECT_EQ(out, "");
    }
    // Checked once after all rows: no rejected command line sent anything.
    EXPECT_EQ(sends(), 0u);
}

TEST_F(LoginCommandTest, PasswordsThatCannotBeSentAreRefused) {
    struct Row {
        const char* password;
        PasswordInput::Result read;
        int code;
        std::string error;
    };
    // 2147483648 is 2^31, so the password must fit a signed 32-bit value; 2147483647 is the
    // largest allowed.
    const std::string notDigits =
        "the password must be 1 to 10 digits with a value below 2147483648";
    // An empty read and an empty Ok read get different messages. TooLong shares the digits
    // message. A failed read exits 2, but an interrupted one exits 130, the shell's code for
    // SIGINT (128 + 2).
    const Row rows[] = {
        {"", PasswordInput::Result::Empty, 2, "no password on standard input"},
        {"", PasswordInput::Result::Ok, 2, notDigits},
        {"12a4", PasswordInput::Result::Ok, 2, notDigits},
        {"12345678901", PasswordInput::Result::Ok, 2, notDigits},
        {"2147483648", PasswordInput::Result::Ok, 2, notDigits},
        {"", PasswordInput::Result::TooLong, 2, notDigits},
        {"", PasswordInput::Result::Failed, 2, "cannot read the password from standard input"},
        {"", PasswordInput::Result::Interrupted, 130, "interrupted"},
    };
    for (const Row& row : rows) {
        password = row.password;
        readResult = row.read;
        EXPECT_EQ(run({"login", "13800138000"}), row.code) << "password '" << row.password << "'";
        // The whole stderr is compared, so each refusal is exactly one line.
        EXPECT_EQ(err, "zivra-cli: " + row.error + "\n") << "password '" << row.password << "'";
    }
    EXPECT_EQ(sends(), 0u);
}

TEST_F(LoginCommandTest, ServerListFromTheEnvironmentMustBeHostPort) {
    servers = "127.0.0.1:7000, 127.0.0.1";
    EXPECT_EQ(run({"login", "13800138000"}), 2);
    EXPECT_EQ(err,
              "zivra-cli: ZIVRA_ACCOUNT_SERVERS: '127.0.0.1' is not HOST:PORT (port 1 to 65535)\n");
    EXPECT_EQ(sends(), 0u);
}

TEST_F(LoginCommandTest, OutcomesAndExitCodes) {
    struct Row {
        const char* name;
        std::string reply;
        int code;
        std::string plain;
        nlohmann::json json;
    };
    // In the accepted replies, C is a JSON array encoded inside a string. In the first row, id 0
    // counts toward deviceCount (3) but is not listed. Rejected has no C, throttled adds R "PT"
    // with RT in seconds, and an empty reply scripts a silent server.
    const std::vector<Row> rows = {
        {"accepted",
         R"({"C":"[{\"I\":4711},{\"I\":0},{\"I\":4712}]","M":247,"P":39})",
         0,
         "accepted: 3 devices\n4711\n4712\n",
         {{"outcome", "accepted"}, {"deviceCount", 3}, {"deviceIds", {4711, 4712}}}},
        {"accepted, one device",
         R"({"C":"[{\"I\":5}]","M":247,"P":39})",
         0,
         "accepted: 1 device\n5\n",
         {{"outcome", "accepted"}, {"deviceCount", 1}, {"deviceIds", {5}}}},
        {"rejected",
         R"({"M":247,"P":39})",
         6,
         "rejected: wrong account or password\n",
         {{"outcome", "rejected"}}},
        {"throttled",
         R"({"M":247,"P":39,"R":"PT","RT":9})",
         7,
         "throttled: try again in 9 s\n",
         {{"outcome", "throttled"}, {"retryAfterSeconds", 9}}},
        {"no server",
         "",
         8,
         "no server: no account server answered (tried 127.0.0.1:7000)\n",
         {{"outcome", "noServer"}, {"servers", {"127.0.0.1:7000"}}}},
    };
    for (const Row& row : rows) {
        Server server;
        // An empty reply leaves answers empty, so nothing answers and the outcome is no server,
        // exit 8.
        if (!row.reply.empty())
            server.answers = {Datagram{5ms, row.reply}};
        network->setServer(loopback(1, 7000), server);
        EXPECT_EQ(run({"login", "13800138000"}), row.code) << "row " << row.name;
        EXPECT_EQ(out, row.plain) << "row " << row.name;
        EXPECT_EQ(err, "") << "row " << row.name;
        EXPECT_EQ(run({"login", "--json", "13800138000"}), row.code) << "row " << row.name;
        // With exceptions off, parse returns a discarded value for bad text. Malformed output then
        // fails this comparison instead of throwing out of the loop.
        EXPECT_EQ(nlohmann::json::parse(out, nullptr, false), row.json) << "row " << row.name;
        EXPECT_EQ(out.back(), '\n');
    }
    // The request carried the account and the password's number.
    const auto last = network->eventsOf(Kind::Send).back();
    EXPECT_EQ(nlohmann::json::parse(last.text)["TEL"], "13800138000");
    // PASS is sent as the number 987654, not as the digit string that was read.
    EXPECT_EQ(nlohmann::json::parse(last.text)["PASS"], 987654);
}

TEST_F(LoginCommandTest, TheSettingWhenTheEnvironmentNamesNone) {
    // The server setting is used only when the environment variable names no server.
    env.accountServerSetting = [] { return std::string("127.0.0.1:7001"); };
    network->setServer(loopback(1, 7000), Server{{Datagram{5ms, R"({"M":247,"P":39})"}}});
    network->setServer(loopback(1, 7001), Server{{Datagram{5ms, R"({"M":247,"P":39,"R":"PT"})"}}});
    // The 7000 server answers without R, which is the rejected outcome, exit 6.
    EXPECT_EQ(run({"login", "13800138000"}), 6);  // the environment's server
    // A variable holding only a space counts as naming no server. The setting's 7001 server
    // answers with R "PT" and no RT, and that still gives throttled, exit 7.
    servers = " ";
    EXPECT_EQ(run({"login", "13800138000"}), 7);  // the setting's server
    env.accountServerSetting = [] { return std::string("127.0.0.1:7001,nohost"); };
    // A bad entry in the setting is refused with exit 2, and the message names the setting rather
    // than the variable.
    EXPECT_EQ(run({"login", "13800138000"}), 2);
    EXPECT_EQ(err,
              "zivra-cli: the setting Account/Servers: 'nohost' is not HOST:PORT (port 1 to "
              "65535)\n");
}

TEST_F(LoginCommandTest, TheApplicationKeyIsTheVariableElseTheSettingElseBuiltIn) {
    const std::string keyA = "0123456789abcdef0123456789abcdef";
    const std::string keyB = "fedcba9876543210fedcba9876543210";
    struct Row {
        const char* name;
        std::optional<std::string> variable;
        std::string setting;
        std::string sent;   // the "K" of the request; empty: nothing is sent
        std::string error;  // after "zivra-cli: "
    };
    // The order of precedence is: non-empty variable, then non-empty setting, then the built-in
    // key. An empty value counts as absent. A malformed value is refused rather than skipped, even
    // when a valid setting lies behind it.
    const Row rows[] = {
        {"neither", std::nullopt, "", std::string(builtin::kAccountAppKey), ""},
        {"empty variable and setting", "", "", std::string(builtin::kAccountAppKey), ""},
        {"setting", std::nullopt, keyA, keyA, ""},
        {"variable over setting", keyB, keyA, keyB, ""},
        {"malformed variable", "KEY", keyA, "",
         "the account application key (ZIVRA_ACCOUNT_APP_KEY) must be 32 lower-case "
         "hexadecimal characters"},
        {"malformed setting", std::nullopt, keyA.substr(1), "",
         "the account application key (the setting Keys/AccountAppKey) must be 32 lower-case "
         "hexadecimal characters"},
    };
    // The server always answers as rejected. Every key that gets through ends in exit 6, and only
    // the request's K member is inspected.
    network->setServer(loopback(1, 7000), Server{{Datagram{5ms, R"({"M":247,"P":39})"}}});
    for (const Row& row : rows) {
        appKeyVariable = row.variable;
        appKeySetting = row.setting;
        // sends() counts across rows, so the check uses the difference from this snapshot.
        const std::size_t before = sends();
        const int code = run({"login", "13800138000"});
        if (row.sent.empty()) {
            EXPECT_EQ(code, 2) << row.name;
            EXPECT_EQ(err, "zivra-cli: " + row.error + "\n") << row.name;
            EXPECT_EQ(sends(), before) << row.name << ": sent with a malformed key";
            continue;
        }
        EXPECT_EQ(code, 6) << row.name << ": " << err;
        ASSERT_EQ(sends(), before + 1) << row.name;
        const auto sent = nlohmann::json::parse(network->eventsOf(Kind::Send).back().text);
        EXPECT_EQ(sent["K"], row.sent) << row.name;
        // The key sent must not be shown on either stream.
        EXPECT_EQ((out + err).find(row.sent), std::string::npos) << row.name << ": key shown";
    }
}

TEST_F(LoginCommandTest, BuiltInServersWhenTheEnvironmentNamesNone) {
    // With the variable unset and no accountServerSetting hook set, the built-in list is tried.
    // Nothing answers on either server, so exit 8 names both, in order.
    servers = std::nullopt;
    EXPECT_EQ(run({"login", "13800138000"}), 8);
    EXPECT_EQ(out,
              "no server: no account server answered (tried 127.0.0.1:6996, localhost:6996)\n");
    // Name lookups go through the fake network as Resolve events, and the first name looked up is
    // localhost.
    EXPECT_EQ(network->eventsOf(Kind::Resolve).at(0).text, "localhost");
}

}  // namespace
}  // namespace zivra::test
