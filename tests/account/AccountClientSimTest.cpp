// The client with the system's sockets and resolver against zivra-account-sim on loopback.
// Time windows are shortened only where a peer stays silent on purpose, so that those tests
// do not wait seconds; the outcome never depends on how fast anything runs.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "AccountSim.h"
#include "Waiter.h"
#include "account/AccountClient.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;

#ifdef ZIVRA_ACCOUNT_SIM_PATH
// An empty program path means the simulator was not found, and SetUp skips every test.
const std::string kSimProgram = test::AccountSim::program(ZIVRA_ACCOUNT_SIM_PATH);
#else
const std::string kSimProgram = test::AccountSim::program("");
#endif

// The simulator on an ephemeral loopback port.
struct AccountSim : test::AccountSim {
    explicit AccountSim(std::vector<std::string> args)
        : test::AccountSim(kSimProgram, std::move(args)) {}
};

const std::string kTel = "13800138000";

// Used only where the server stays silent on purpose: a candidate gets 300 ms and the whole
// exchange 1 s, instead of the full windows.
AccountTiming shortWindows() {
    AccountTiming timing;
    timing.candidateWindow = 300ms;
    timing.deadline = 1000ms;
    return timing;
}

class AccountClientSim : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kSimProgram.empty())
            GTEST_SKIP() << "no zivra-account-sim: build the tools or set ZIVRA_ACCOUNT_SIM";
    }

    // One login through a fresh client; empty when no reply came.
    std::optional<AccountReply> login(std::vector<std::string> servers,
                                      const std::string& password = "123456",
                                      AccountTiming timing = {}) {
        // The built-in configuration is kept apart from the server list and timing, so each test
        // reaches only its own simulators.
        AccountClient::Config config = AccountClient::Config::builtIn();
        config.servers = std::move(servers);
        config.timing = timing;
        AccountClient client(config);
        test::Waiter waiter;
        bool notified = false;
        // The flag is set inside the waiter's update, and the wait below reads it under that same
        // waiter.
        client.start([&] { waiter.update([&] { notified = true; }); });
        client.requestLogin(kTel, password);
        // 30 s only bounds a hang; an exchange that gets a reply finishes long before.
        if (!waiter.waitFor([&] { return notified; }, 30s))
            return std::nullopt;
        AccountReply reply;
        // The notification has run but no reply was taken, which login reports as empty.
        if (!client.takeReply(reply))
            return std::nullopt;
        client.stop();
        return reply;
    }

    static AccountReply accepted(int count, std::vector<int> ids) {
        // The fourth field is 0 for an acceptance; in OutcomesOfTheServer it carries the throttle
        // values.
        return {LoginOutcome::Accepted, count, std::move(ids), 0};
    }
};

TEST_F(AccountClientSim, AcceptedWithTheAccountsDevices) {
    // The account line is phone, password and device ids; of 4711, 4712, 0 and -5 only the two
    // positive ids come back, while the count stays at 4.
    AccountSim sim({"--account", kTel + ":123456:4711,4712,0,-5"});
    ASSERT_NE(sim.port(), 0) << sim.history();
    EXPECT_EQ(login({sim.server()}), accepted(4, {4711, 4712}));
    // The simulator's history confirms that the request reached it and was accepted there.
    EXPECT_TRUE(sim.waitFor("REQUEST " + kTel + " accepted"));
    // The server knows the password as a number: leading zeros make no difference.
    EXPECT_EQ(login({sim.server()}, "00123456"), accepted(4, {4711, 4712}));
}

TEST_F(AccountClientSim, OutcomesOfTheServer) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string password;
        AccountReply reply;
    };
    // The throttle rows show the value kept: 0 and -3 become 1, a missing one 5, and 1e300 is
    // capped at 86400. An unparsable device list still gives an acceptance with no devices.
    const std::vector<Row> rows = {
        {"wrong password", {"--account", kTel + ":1"}, "2", {LoginOutcome::Rejected, 0, {}, 0}},
        {"wrong key",
         {"--account", kTel + ":1", "--key", std::string(32, 'f')},
         "1",
         {LoginOutcome::Rejected, 0, {}, 0}},
        {"throttled, RT 0", {"--throttle", "0"}, "1", {LoginOutcome::Throttled, 0, {}, 1}},
        {"throttled, no RT", {"--throttle", "none"}, "1", {LoginOutcome::Throttled, 0, {}, 5}},
        {"throttled, RT 1e300",
         {"--throttle", "1e300"},
         "1",
         {LoginOutcome::Throttled, 0, {}, 86400}},
        {"throttled, RT -3", {"--throttle", "-3"}, "1", {LoginOutcome::Throttled, 0, {}, 1}},
        {"C not JSON", {"--account", kTel + ":1", "--devices-text", "[{"}, "1", accepted(0, {})},
        {"a reply of 4095 bytes",
         {"--account", kTel + ":1:9", "--pad-to", "4095"},
         "1",
         accepted(1, {9})},
        {"junk and a decoy from another host first",
         {"--account", kTel + ":1:9", "--junk", "--decoy-from", "127.0.0.2:0"},
         "1",
         accepted(1, {9})},
        {"a decoy from another port first",
         {"--account", kTel + ":1:9", "--decoy-from", "127.0.0.1:0"},
         "1",
         accepted(1, {9})},
    };
    for (const Row& row : rows) {
        AccountSim sim(row.args);
        ASSERT_NE(sim.port(), 0) << "row " << row.name << sim.history();
        // A 4095-byte reply is accepted here, while NoReplyMeansNoServer shows a 4096-byte reply
        // is not, so the limit lies between the two.
        EXPECT_EQ(login({sim.server()}, row.password), row.reply) << "row " << row.name;
    }
}

TEST_F(AccountClientSim, NoReplyMeansNoServer) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Row> rows = {
        {"silent", {"--account", kTel + ":1", "--silent"}},
        {"late", {"--account", kTel + ":1", "--late", "2000"}},
        {"only from another port", {"--account", kTel + ":1", "--answer-from", "127.0.0.1:0"}},
        {"only from another host", {"--account", kTel + ":1", "--answer-from", "127.0.0.2:0"}},
        {"a reply of 4096 bytes", {"--account", kTel + ":1", "--pad-to", "4096"}},
        {"junk only", {"--reply", "[247,39]"}},
    };
    for (const Row& row : rows) {
        AccountSim sim(row.args);
        ASSERT_NE(sim.port(), 0) << "row " << row.name << sim.history();
        // AccountReply{} is what the client hands over when no usable reply came in time.
        EXPECT_EQ(login({sim.server()}, "1", shortWindows()), AccountReply{}) << "row " << row.name;
        // The simulator did get the request, so the empty reply comes from the client dropping or
        // missing the answer, not from a request that never went out.
        EXPECT_TRUE(sim.waitFor("REQUEST " + kTel)) << "row " << row.name << sim.history();
    }
}

TEST_F(AccountClientSim, ASilentCandidateIsFollowedByTheNext) {
    AccountSim silent({"--silent"});
    AccountSim answering({"--account", kTel + ":1:5"});
    ASSERT_NE(silent.port(), 0);
    ASSERT_NE(answering.port(), 0);
    AccountTiming timing;
    timing.candidateWindow = 300ms;
    // The silent server is tried first; after its 300 ms window the second server is asked and
    // answers within the default deadline.
    EXPECT_EQ(login({silent.server(), answering.server()}, "1", timing), accepted(1, {5}));
    EXPECT_TRUE(silent.waitFor("REQUEST " + kTel + " silent"));
}

TEST_F(AccountClientSim, APortWithoutAServerIsPassedOver) {
    // A port that was free a moment ago: the system reports it unreachable.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    socklen_t length = sizeof sin;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &length);
    ::close(fd);
    const std::string closed = "127.0.0.1:" + std::to_string(ntohs(sin.sin_port));

    AccountSim sim({"--account", kTel + ":1:5"});
    ASSERT_NE(sim.port(), 0);
    // The unreachable first server is passed over and the second server's acceptance still comes
    // through.
    EXPECT_EQ(login({closed, sim.server()}, "1"), accepted(1, {5}));
    // With only the closed port, the client hands over an empty reply rather than failing to
    // notify.
    EXPECT_EQ(login({closed}, "1"), AccountReply{});
}

TEST_F(AccountClientSim, HostNamesAreResolved) {
    AccountSim sim({"--account", kTel + ":1:5"});
    ASSERT_NE(sim.port(), 0);
    // The port is the simulator's, reached through the name instead of 127.0.0.1.
    EXPECT_EQ(login({"localhost:" + std::to_string(sim.port())}, "1"), accepted(1, {5}));
}

TEST_F(AccountClientSim, StopDuringASilentExchangeEndsItWithoutAReply) {
    AccountSim sim({"--silent"});
    ASSERT_NE(sim.port(), 0);
    AccountClient::Config config = AccountClient::Config::builtIn();
    config.servers = {sim.server()};  // the full 3 s window
    AccountClient client(config);
    std::atomic<int> notified{0};
    client.start([&] { ++notified; });
    client.requestLogin(kTel, "1");
    ASSERT_TRUE(sim.waitFor("REQUEST " + kTel + " silent"));
    // stop() runs on its own thread, so a stop that hangs fails the assertion after 30 s instead
    // of blocking the test.
    auto stopped = std::async(std::launch::async, [&] { client.stop(); });
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    AccountReply reply;
    EXPECT_FALSE(client.takeReply(reply));
    // The notification never ran, because stopping ended the exchange without producing a reply.
    EXPECT_EQ(notified.load(), 0);
}

}  // namespace
}  // namespace zivra
