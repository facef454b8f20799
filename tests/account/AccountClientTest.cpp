// The client's worker over a scripted network on a manual clock: the spacing between
// requests, replacement of a waiting request, overtaken replies, stop and the notifier.
#include "account/AccountClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FakeAccountNetwork.h"
#include "Waiter.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::FakeAccountNetwork;
using test::loopback;
using Kind = FakeAccountNetwork::Kind;
using Datagram = FakeAccountNetwork::Datagram;
using Server = FakeAccountNetwork::Server;

// Scripted reply that accepts and lists one device with I 7. The client publishes it as
// AccountReply{Accepted, 1, {7}, 0}.
const std::string kAccepted = R"({"C":"[{\"I\":7}]","M":247,"P":39})";

class AccountClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server is scripted before the client exists. The built-in server list is then
        // replaced so that the scripted loopback endpoint is the only candidate.
        network->setServer(loopback(1, 6996), Server{{Datagram{10ms, kAccepted}}});
        AccountClient::Config config = AccountClient::Config::builtIn();
        config.servers = {"127.0.0.1:6996"};
        client = std::make_unique<AccountClient>(config, network, clock);
    }

    // Stopping joins the worker before members are destroyed. notified and notifications are
    // declared after client, so they are destroyed first, and the notifier writes to them.
    void TearDown() override { client->stop(); }

    void start() {
        // The notifier runs on the worker thread, so the count is changed only inside
        // notified.update. That lets waitFor wake on it.
        client->start([this] { notified.update([this] { ++notifications; }); });
    }

    bool waitForNotifications(int count) {
        // Waits up to 10 s of real time, not manual-clock time, and returns false on timeout so
        // the ASSERT fails instead of hanging.
        return notified.waitFor([&] { return notifications >= count; }, 10s);
    }

    int notificationCount() {
        // Reads the count through the waiter so it is seen consistently with the worker's updates.
        return notified.read<int>([this] { return notifications; });
    }

    // (account, ms since the clock's origin) of every request sent.
    std::vector<std::pair<std::string, std::chrono::milliseconds>> requests() const {
        // Each Send event's text is parsed as JSON, and its TEL member gives the account. e.at is
        // the manual-clock time of the send; the first request of a test is sent at 0 ms.
        std::vector<std::pair<std::string, std::chrono::milliseconds>> out;
        for (const auto& e : network->eventsOf(Kind::Send))
            out.emplace_back(nlohmann::json::parse(e.text)["TEL"].get<std::string>(), e.at);
        return out;
    }

    // clock is declared first because network's initializer takes it, and members are initialized
    // in declaration order.
    std::shared_ptr<test::ManualAccountClock> clock = std::make_shared<test::ManualAccountClock>();
    std::shared_ptr<FakeAccountNetwork> network = std::make_shared<FakeAccountNetwork>(clock);
    std::unique_ptr<AccountClient> client;
    test::Waiter notified;
    int notifications = 0;
};

using Requests = std::vector<std::pair<std::string, std::chrono::milliseconds>>;

TEST_F(AccountClientTest, AReplyIsAnnouncedAndTakenOnce) {
    start();
    client->requestLogin("a", "1");
    ASSERT_TRUE(waitForNotifications(1));
    AccountReply reply;
    ASSERT_TRUE(client->takeReply(reply));
    EXPECT_EQ(reply, (AccountReply{LoginOutcome::Accepted, 1, {7}, 0}));
    // The reply slot is emptied by the first take, so a second take without a new reply returns
    // false.
    EXPECT_FALSE(client->takeReply(reply));
}

// Trace: "first" starts at 0 ms. "second" asked at 500 ms and "third" asked at 1000 ms both wait.
// At 2199 ms nothing is sent yet, and at 2200 ms only "third" goes out. That is 2.2 s after the
// previous start, with the waiting request replaced by the newest one.
TEST_F(AccountClientTest, RequestsAreSpacedAndAWaitingOneIsReplaced) {
    start();
    client->requestLogin("first", "1");
    ASSERT_TRUE(waitForNotifications(1));  // started at 0, answered at 10 ms

    clock->advance(490ms);  // 0.5 s
    client->requestLogin("second", "2");
    // awaitSleeper returns once the worker is blocked on the manual clock, so the next advance
    // cannot race the worker reading the time.
    ASSERT_TRUE(clock->awaitSleeper());
    clock->advance(500ms);  // 1.0 s
    client->requestLogin("third", "3");
    ASSERT_TRUE(clock->awaitSleeper());
    clock->advance(1199ms);  // 2.199 s: not yet
    ASSERT_TRUE(clock->awaitSleeper());
    EXPECT_EQ(requests().size(), 1u);
    clock->advance(1ms);  // 2.2 s after the first started

    ASSERT_TRUE(waitForNotifications(2));
    EXPECT_EQ(requests(), (Requests{{"first", 0ms}, {"third", 2200ms}}));
    // Exactly two notifications: the replaced "second" was never sent, so it never produced a
    // reply.
    EXPECT_EQ(notificationCount(), 2);
}

// "first" is answered at 10 ms, and the clock then moves to 5010 ms. More than 2.2 s has passed
// since "first" started, so "second" is sent at once, at 5010 ms.
TEST_F(AccountClientTest, NoSpacingAfterALongPause) {
    start();
    client->requestLogin("first", "1");
    ASSERT_TRUE(waitForNotifications(1));
    clock->advance(5000ms);
    client->requestLogin("second", "2");
    ASSERT_TRUE(waitForNotifications(2));
    EXPECT_EQ(requests(), (Requests{{"first", 0ms}, {"second", 5010ms}}));
}

TEST_F(AccountClientTest, AReplyOvertakenByANewerRequestIsNeverPublished) {
    start();
    bool once = true;
    // The newer request arrives while the first exchange is on the wire.
    network->onSend([&](const std::string&) {
        // std::exchange lets the hook fire only on the first send; otherwise the send of "newer"
        // would queue yet another request.
        if (std::exchange(once, false))
            client->requestLogin("newer", "2");
    });
    client->requestLogin("older", "1");
    ASSERT_TRUE(clock->awaitSleeper());  // the newer one waits for its turn
    // 10 ms spent on the first exchange plus 2190 ms puts the clock at 2200 ms, the earliest
    // moment "newer" may start.
    clock->advance(2190ms);              // the first answer came at 10 ms
    ASSERT_TRUE(waitForNotifications(1));
    AccountReply reply;
    ASSERT_TRUE(client->takeReply(reply));
    EXPECT_EQ(reply.outcome, LoginOutcome::Accepted);
    EXPECT_EQ(requests(), (Requests{{"older", 0ms}, {"newer", 2200ms}}));
    EXPECT_EQ(notificationCount(), 1);
    EXPECT_FALSE(client->takeReply(reply));
}

// "second" sits in the spacing wait when stop is called. stop returns without any clock advance,
// and the request is never sent.
TEST_F(AccountClientTest, StopDuringTheSpacingWaitDropsTheRequest) {
    start();
    client->requestLogin("first", "1");
    ASSERT_TRUE(waitForNotifications(1));
    client->requestLogin("second", "2");
    ASSERT_TRUE(clock->awaitSleeper());
    client->stop();
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(notificationCount(), 1);
}

// "early" comes before the first start and "late" after the stop, and neither is sent. "one" is
// sent at 0 ms and answered at 10 ms; advancing 2200 ms gives 2210 ms, when "two" is sent without
// further wait.
TEST_F(AccountClientTest, RequestsOutsideStartAndStopAreIgnored) {
    client->requestLogin("early", "1");
    start();
    client->requestLogin("one", "1");
    ASSERT_TRUE(waitForNotifications(1));
    client->stop();
    client->requestLogin("late", "1");
    start();  // a restart keeps the spacing from the last request
    clock->advance(2200ms);
    client->requestLogin("two", "2");
    ASSERT_TRUE(waitForNotifications(2));
    EXPECT_EQ(requests(), (Requests{{"one", 0ms}, {"two", 2210ms}}));
}

// After the worker's own stop, the client must still start again cleanly. The clock is advanced
// past the 2.2 s spacing so that "b" goes out at once.
TEST_F(AccountClientTest, TheNotifierMayStopTheClient) {
    client->start([this] {
        client->stop();  // on the worker: only asks
        notified.update([this] { ++notifications; });
    });
    client->requestLogin("a", "1");
    ASSERT_TRUE(waitForNotifications(1));
    client->stop();  // joins
    start();
    clock->advance(2200ms);
    client->requestLogin("b", "1");
    ASSERT_TRUE(waitForNotifications(2));
}

// configure runs before the request, and the new server answers without a C member, which gives
// Rejected. The old server would have answered Accepted, so Rejected shows the new list was used.
TEST_F(AccountClientTest, ConfigurationAppliesToTheNextRequest) {
    network->setServer(loopback(2, 7000), Server{{Datagram{10ms, R"({"M":247,"P":39})"}}});
    start();
    AccountClient::Config config = AccountClient::Config::builtIn();
    config.servers = {"127.0.0.2:7000"};
    client->configure(config);
    client->requestLogin("a", "1");
    ASSERT_TRUE(waitForNotifications(1));
    AccountReply reply;
    ASSERT_TRUE(client->takeReply(reply));
    EXPECT_EQ(reply.outcome, LoginOutcome::Rejected);
}

}  // namespace
}  // namespace zivra
