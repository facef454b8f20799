// The exchange over a scripted network on a manual clock: every time rule is read off the
// recorded calls, never measured.
#include "account/LoginExchange.h"

#include <gtest/gtest.h>

#include "FakeAccountNetwork.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::FakeAccountNetwork;
using test::loopback;
using Kind = FakeAccountNetwork::Kind;
using Datagram = FakeAccountNetwork::Datagram;
using Server = FakeAccountNetwork::Server;
using ms = std::chrono::milliseconds;

// Passed in through Settings and sent verbatim as the request's K member.
const std::string kKey = "00112233445566778899aabbccddeeff";
// Accepting reply with two devices, which parses into kAcceptedReply with count 2.
const std::string kAccepted = R"({"C":"[{\"I\":4711},{\"I\":4712}]","M":247,"P":39})";
const AccountReply kAcceptedReply{LoginOutcome::Accepted, 2, {4711, 4712}, 0};
// Default-constructed reply that run returns when no candidate answered, such as after the
// deadline, a stop or a failed socket startup.
const AccountReply kNoServer{};

class LoginExchangeTest : public ::testing::Test {
  protected:
    // Builds a fresh LoginExchange per call on the fixture's shared network and clock, with
    // default AccountTiming and a fixed account. The clock is shared, so elapsed time adds up
    // across calls in one test. The default StopCheck never stops.
    AccountReply run(
        std::vector<std::string> servers, const std::string& password = "123456",
        LoginExchange::StopCheck stopped = [] { return false; }) {
        LoginExchange exchange(network, clock);
        const LoginExchange::Settings settings{std::move(servers), kKey, AccountTiming{}};
        return exchange.run(settings, "13800138000", password, stopped);
    }

    // Endpoint of each send, in send order.
    std::vector<Ipv4Endpoint> sentTo() const {
        std::vector<Ipv4Endpoint> out;
        for (const auto& e : network->eventsOf(Kind::Send))
            out.push_back(e.endpoint);
        return out;
    }

    std::shared_ptr<test::ManualAccountClock> clock = std::make_shared<test::ManualAccountClock>();
    std::shared_ptr<FakeAccountNetwork> network = std::make_shared<FakeAccountNetwork>(clock);
};

// The first candidate answers, so the second is never contacted. Password "00123456" is sent as
// the number 123456, with the members in ascending key order.
TEST_F(LoginExchangeTest, FirstCandidateAnswersWithTheRequestItWasSent) {
    network->setServer(loopback(1, 6996), Server{{Datagram{20ms, kAccepted}}});
    EXPECT_EQ(run({"127.0.0.1:6996", "127.0.0.2:6996"}, "00123456"), kAcceptedReply);
    const auto sends = network->eventsOf(Kind::Send);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].endpoint, loopback(1, 6996));
    EXPECT_EQ(sends[0].text,
              R"({"I":0,"K":")" + kKey + R"(","M":12,"PASS":123456,"TEL":"13800138000"})");
}

TEST_F(LoginExchangeTest, PasswordWithoutNumberIsRejectedWithoutSending) {
    // Each password has no number: it is empty, 11 digits long, contains a letter, or is above
    // 2147483647. Each run returns Rejected.
    for (const char* password : {"", "12345678901", "12a4", "2147483648"}) {
        EXPECT_EQ(run({"127.0.0.1:6996"}, password).outcome, LoginOutcome::Rejected)
            << "password '" << password << "'";
    }
    EXPECT_TRUE(network->eventsOf(Kind::Send).empty());
}

// The first two datagrams come from another host and another port of the candidate. They are
// skipped, so the reply at 3 ms is taken; otherwise id 666 would appear.
TEST_F(LoginExchangeTest, DatagramsFromAnyoneButTheCandidateAreIgnored) {
    const std::string decoy = R"({"C":"[{\"I\":666}]","M":247,"P":39})";
    network->setServer(loopback(1, 6996),
                       Server{{Datagram{1ms, decoy, loopback(2, 6996)},  // another host
                               Datagram{2ms, decoy, loopback(1, 6997)},  // another port
                               Datagram{3ms, kAccepted}}});
    EXPECT_EQ(run({"127.0.0.1:6996"}), kAcceptedReply);
}

TEST_F(LoginExchangeTest, JunkBeforeTheReplyIsIgnored) {
    std::string padded = kAccepted;
    // Spaces are inserted before the closing brace to make the text exactly 4095 bytes. The next
    // lines do the same to 4096 bytes, which is the size that is refused.
    padded.insert(padded.size() - 1, std::string(4095 - padded.size(), ' '));
    ASSERT_EQ(padded.size(), 4095u);
    std::string oversize = R"({"C":"[{\"I\":1}]","M":247,"P":39})";
    oversize.insert(oversize.size() - 1, std::string(4096 - oversize.size(), ' '));
    // Text that is not JSON, an array, a wrong M and a 4096-byte reply are each ignored, and the
    // wait goes on until the padded 4095-byte reply arrives at 2 ms.
    network->setServer(loopback(1, 6996),
                       Server{{Datagram{1ms, "not json"}, Datagram{1ms, "[247,39]"},
                               Datagram{1ms, R"({"M":246,"P":39})"}, Datagram{1ms, oversize},
                               Datagram{2ms, padded}}});
    EXPECT_EQ(run({"127.0.0.1:6996"}), kAcceptedReply);
}

// The only datagram is 4096 bytes, so nothing counts as an answer and the exchange waits out the
// candidate's full 3000 ms.
TEST_F(LoginExchangeTest, AnOversizeReplyIsNoReply) {
    std::string oversize = kAccepted;
    oversize.insert(oversize.size() - 1, std::string(4096 - oversize.size(), ' '));
    network->setServer(loopback(1, 6996), Server{{Datagram{1ms, oversize}}});
    EXPECT_EQ(run({"127.0.0.1:6996"}), kNoServer);
    EXPECT_EQ(clock->elapsed(), 3000ms);
}

// The first candidate is silent for its 3000 ms. The second is sent at 3000 ms and answers 100 ms
// later, giving 3100 ms in total. Every receive call is limited to 1..50 ms, so the wait is made
// of short slices.
TEST_F(LoginExchangeTest, ReceivesInSlicesUpToThreeSecondsAfterTheSend) {
    network->setServer(loopback(2, 6996), Server{{Datagram{100ms, kAccepted}}});
    EXPECT_EQ(run({"127.0.0.1:6996", "127.0.0.2:6996"}), kAcceptedReply);
    EXPECT_EQ(network->receiveTime(loopback(1, 6996)), 3000ms);
    const auto sends = network->eventsOf(Kind::Send);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].at, 3000ms);
    EXPECT_EQ(clock->elapsed(), 3100ms);
    for (const auto& receive : network->eventsOf(Kind::Receive)) {
        EXPECT_GE(receive.timeout, 1ms);
        EXPECT_LE(receive.timeout, 50ms);
    }
}

// Silent candidates get 3 s, 3 s and then only the 2 s left of the 8 s deadline. The fourth
// candidate is never contacted.
TEST_F(LoginExchangeTest, EightSecondDeadlineAcrossSilentCandidates) {
    EXPECT_EQ(run({"127.0.0.1:6996", "127.0.0.2:6996", "127.0.0.3:6996", "127.0.0.4:6996"}),
              kNoServer);
    EXPECT_EQ(sentTo(),
              (std::vector<Ipv4Endpoint>{loopback(1, 6996), loopback(2, 6996), loopback(3, 6996)}));
    const auto sends = network->eventsOf(Kind::Send);
    EXPECT_EQ(sends[1].at, 3000ms);
    EXPECT_EQ(sends[2].at, 6000ms);
    EXPECT_EQ(network->receiveTime(loopback(3, 6996)), 2000ms);  // cut by the deadline
    EXPECT_EQ(clock->elapsed(), 8000ms);
}

// The name is resolved only when its turn comes, at 3000 ms after the first candidate stays
// silent. It resolves to 0x7F000005, so the last send goes to loopback(5, 7000).
TEST_F(LoginExchangeTest, NamesAreResolvedWithinTheTimeLeft) {
    network->setHost("account.test", {0x7F000005u, 1200ms});
    network->setServer(loopback(5, 7000), Server{{Datagram{10ms, kAccepted}}});
    EXPECT_EQ(run({"127.0.0.1:6996", "account.test:7000"}), kAcceptedReply);
    const auto resolves = network->eventsOf(Kind::Resolve);
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].at, 3000ms);
    EXPECT_EQ(resolves[0].timeout, 5000ms);  // all that is left of the deadline
    EXPECT_EQ(sentTo().back(), loopback(5, 7000));
}

// Although 8000 ms remain, resolution of the first candidate is given only 5000 ms. Resolving
// slow.test takes 6000 ms, so it is passed over and the next candidate is sent at 5000 ms.
TEST_F(LoginExchangeTest, ResolutionIsLimitedToFiveSeconds) {
    network->setHost("slow.test", {0x7F000005u, 6000ms});
    network->setServer(loopback(2, 6996), Server{{Datagram{10ms, kAccepted}}});
    EXPECT_EQ(run({"slow.test:6996", "127.0.0.2:6996"}), kAcceptedReply);
    const auto resolves = network->eventsOf(Kind::Resolve);
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].timeout, 5000ms);
    EXPECT_EQ(network->eventsOf(Kind::Send).front().at, 5000ms);
}

// 3000 ms on the silent first candidate plus 4000 ms of resolution reach 7000 ms. The resolved
// server therefore receives for only 1000 ms, and the third candidate is never reached.
TEST_F(LoginExchangeTest, AResolvedNameGetsWhatIsLeftOfTheDeadline) {
    network->setHost("late.test", {0x7F000005u, 4000ms});
    EXPECT_EQ(run({"127.0.0.1:6996", "late.test:6996", "127.0.0.3:6996"}), kNoServer);
    EXPECT_EQ(network->receiveTime(loopback(5, 6996)), 1000ms);
    EXPECT_EQ(sentTo().size(), 2u);
    EXPECT_EQ(clock->elapsed(), 8000ms);
}

// The name gives no address, so no send goes to it and the next candidate is used.
TEST_F(LoginExchangeTest, ANameThatDoesNotResolveIsPassedOver) {
    network->setHost("nowhere.test", {std::nullopt, 30ms});
    network->setServer(loopback(2, 6996), Server{{Datagram{10ms, kAccepted}}});
    EXPECT_EQ(run({"nowhere.test:6996", "127.0.0.2:6996"}), kAcceptedReply);
    EXPECT_EQ(sentTo(), std::vector<Ipv4Endpoint>{loopback(2, 6996)});
}

TEST_F(LoginExchangeTest, NoResolutionWhenNoTimeIsLeft) {
    network->setHost("account.test", {0x7F000005u, 0ms});
    // Three silent candidates use up the 8 s exactly (3 + 3 + 2).
    EXPECT_EQ(run({"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3", "account.test:6996"}), kNoServer);
    // The fourth candidate's turn comes at 8000 ms with nothing left, so the resolver is never
    // called, even though this one would take 0 ms.
    EXPECT_TRUE(network->eventsOf(Kind::Resolve).empty());
}

// Unreachable, connect-refusing and send-refusing servers are each dropped without waiting for a
// reply. The fourth candidate is still sent at 0 ms.
TEST_F(LoginExchangeTest, RefusedOrUnreachableCandidatesArePassedOver) {
    Server unreachable;
    unreachable.unreachable = true;
    Server refusesConnect;
    refusesConnect.refuseConnect = true;
    Server refusesSend;
    refusesSend.refuseSend = true;
    network->setServer(loopback(1, 6996), unreachable);
    network->setServer(loopback(2, 6996), refusesConnect);
    network->setServer(loopback(3, 6996), refusesSend);
    network->setServer(loopback(4, 6996), Server{{Datagram{10ms, kAccepted}}});
    EXPECT_EQ(run({"127.0.0.1:6996", "127.0.0.2:6996", "127.0.0.3:6996", "127.0.0.4:6996"}),
              kAcceptedReply);
    EXPECT_EQ(network->eventsOf(Kind::Send).back().at, 0ms);  // nobody waited for them
}

// A missing port, an empty host, port 0, a port above 65535 and a port with a letter are all
// skipped before any connect. Only one Connect event is recorded, for the valid candidate.
TEST_F(LoginExchangeTest, MalformedCandidatesArePassedOver) {
    network->setServer(loopback(1, 6996), Server{{Datagram{10ms, kAccepted}}});
    EXPECT_EQ(run({"nohost", ":6996", "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:69x6",
                   "127.0.0.1:6996"}),
              kAcceptedReply);
    EXPECT_EQ(network->eventsOf(Kind::Connect).size(), 1u);
}

// When socket startup fails, run returns the no-server reply without any send.
TEST_F(LoginExchangeTest, SocketsThatCannotStartMeanNoServer) {
    network->failStartup();
    network->setServer(loopback(1, 6996), Server{{Datagram{10ms, kAccepted}}});
    EXPECT_EQ(run({"127.0.0.1:6996"}), kNoServer);
    EXPECT_TRUE(network->eventsOf(Kind::Send).empty());
}

// A throttled reply with RT 0 becomes a 1 s wait, and a reply without C is Rejected. Either one
// ends the run, so the second candidate is never sent, and both runs send only to the first
// candidate.
TEST_F(LoginExchangeTest, ThrottlingAndRejectionEndTheExchange) {
    network->setServer(loopback(1, 6996),
                       Server{{Datagram{10ms, R"({"M":247,"P":39,"R":"PT","RT":0})"}}});
    EXPECT_EQ(run({"127.0.0.1:6996", "127.0.0.2:6996"}),
              (AccountReply{LoginOutcome::Throttled, 0, {}, 1}));
    network->setServer(loopback(1, 6996), Server{{Datagram{10ms, R"({"M":247,"P":39})"}}});
    EXPECT_EQ(run({"127.0.0.1:6996", "127.0.0.2:6996"}).outcome, LoginOutcome::Rejected);
    EXPECT_EQ(sentTo(), (std::vector<Ipv4Endpoint>{loopback(1, 6996), loopback(1, 6996)}));
}

// The stop check turns true once the clock reaches 1000 ms. The receive wait ends there, so the
// second candidate is never sent.
TEST_F(LoginExchangeTest, StopEndsTheWaitAtTheNextSlice) {
    const auto reply = run({"127.0.0.1:6996", "127.0.0.2:6996"}, "1",
                           [this] { return clock->elapsed() >= 1000ms; });
    EXPECT_EQ(reply, kNoServer);
    EXPECT_EQ(clock->elapsed(), 1000ms);
    EXPECT_EQ(sentTo().size(), 1u);
}

}  // namespace
}  // namespace zivra
