// The local-network and relay links: what they send through the endpoint, what they deliver,
// their open/close flags, and a session over each built by NetworkSessionFactory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DatagramLog.h"
#include "SessionHarness.h"
#include "link/DeviceSession.h"
#include "link/LanTransport.h"
#include "link/NetworkSessionFactory.h"
#include "link/RelayTransport.h"

namespace zivra::test {
namespace {

// Collects what a transport hands to the two callbacks installed by record, so tests can compare
// deliveries and count down reports.
struct Received {
    std::vector<std::string> texts;
    // Only reports with up == false add to this; up reports add nothing.
    int downs = 0;
};

// Fast keep-alives, but identity queries far enough apart that the test answers the first.
SessionTiming patientTiming() {
    // Only identifySlices is raised, so keep-alives and the other timings keep their fast values.
    SessionTiming t = fastTiming();
    t.identifySlices = 400;
    return t;
}

template <typename T>
std::shared_ptr<Received> record(T& transport) {
    // The record is shared with both callbacks, which capture it by value, so it outlives this
    // function for as long as the transport keeps them.
    auto r = std::make_shared<Received>();
    // The text is built from pointer and length, so it keeps exactly n bytes.
    transport.setOnReceive([r](const char* d, std::size_t n) { r->texts.emplace_back(d, n); });
    transport.setOnState([r](bool up) { r->downs += up ? 0 : 1; });
    return r;
}

TEST(LanTransport, SendsOneDatagramPerMessageToTheInstrumentOnlyWhileOpen) {
    DatagramLog log;
    LanTransport t(L"10.1.2.3", 1258);
    t.setSender(log.sender());
    // A send before open fails and writes nothing to the log.
    EXPECT_FALSE(t.send(R"({"M":253})")) << "closed";
    EXPECT_EQ(log.count(), 0u);
    ASSERT_TRUE(t.open());
    EXPECT_TRUE(t.send(R"({"M":253})"));
    // Host, port and payload go out unchanged, with no relay members added to the payload.
    EXPECT_EQ(log.sent(), (std::vector<Datagram>{{"10.1.2.3", 1258, R"({"M":253})"}}));
    // From here the log's sender reports failure for every write.
    log.setResult(false);
    EXPECT_FALSE(t.send("x")) << "the endpoint's failure is the link's";
    EXPECT_TRUE(t.isLan());
}

TEST(LanTransport, WithoutASenderNothingIsSent) {
    LanTransport t(L"10.1.2.3", 1258);
    t.open();
    // Open but with no sender, the send still fails.
    EXPECT_FALSE(t.send("x"));
}

TEST(LanTransport, NonAsciiHostCharactersBecomeQuestionMarks) {
    DatagramLog log;
    // The host is the LAN address with its last character replaced by the non-ASCII é.
    LanTransport t(L"10.1.2.\u00e9", 1258);
    t.setSender(log.sender());
    t.open();
    t.send("x");
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.sent()[0].host, "10.1.2.?");
}

TEST(LanTransport, DeliversWhileOpenAndReportsTheLinkDownOnce) {
    LanTransport t(L"10.1.2.3", 1258);
    auto r = record(t);
    // Dropped because the link is not open yet.
    t.deliver("dropped while closed");
    t.open();
    t.deliver("kept");
    t.close();
    // A second close must not report the link down again, so downs stays 1.
    t.close();
    t.deliver("dropped after close");
    EXPECT_EQ(r->texts, std::vector<std::string>{"kept"});
    EXPECT_EQ(r->downs, 1);
}

TEST(RelayTransport, FirstSendPokesThenAddressesTheMessage) {
    DatagramLog log;
    RelayTransport t("203.0.113.7", 40001, "10.9.9.9");
    t.setSender(log.sender());
    auto r = record(t);
    // The relay datagrams all go to the third constructor argument on port 1258; the first two
    // arguments appear only as DA and DP inside each payload.
    ASSERT_TRUE(t.open());
    EXPECT_TRUE(t.send(R"({"M":5,"P":26})"));
    const std::vector<Datagram> first = {
        {"10.9.9.9", 1258, R"({"DA":"203.0.113.7","DP":40001,"M":250})"},
        {"10.9.9.9", 1258, R"({"DA":"203.0.113.7","DP":40001,"M":5,"P":26})"},
    };
    EXPECT_EQ(log.sent(), first);

    // Any delivery marks the instrument as heard, which ends the poking.
    t.deliver(R"({"M":4,"P":26})");
    EXPECT_TRUE(t.heard());
    EXPECT_TRUE(t.send(R"({"M":253})"));
    // Three datagrams: poke, first message, and this one without a poke.
    ASSERT_EQ(log.count(), 3u) << "no poke once the instrument was heard";
    EXPECT_EQ(log.sent()[2].payload, R"({"DA":"203.0.113.7","DP":40001,"M":253})");

    // rearm returns true only when it clears heard; the second call finds it already cleared.
    EXPECT_TRUE(t.rearm());
    EXPECT_FALSE(t.rearm());
    t.send(R"({"M":253})");
    // Five datagrams: the three above, then a new poke and the message.
    ASSERT_EQ(log.count(), 5u) << "re-armed: poke again";
    EXPECT_EQ(log.sent()[3].payload, R"({"DA":"203.0.113.7","DP":40001,"M":250})");
    EXPECT_EQ(r->texts, std::vector<std::string>{R"({"M":4,"P":26})"});
    EXPECT_FALSE(t.isLan());
}

TEST(RelayTransport, RefusesWhatCannotBeAddressed) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "hello"},
        {"array", "[1,2]"},
        {"number", "42"},
        {"cut object", R"({"M":5,"P")"},
    };
    // Each case gets a fresh transport and log, so a refusal in one case cannot hide a write in
    // another.
    for (const auto& c : cases) {
        DatagramLog log;
        RelayTransport t("203.0.113.7", 40001, "10.9.9.9");
        t.setSender(log.sender());
        t.open();
        EXPECT_FALSE(t.send(c.text)) << c.name;
        // The refusal happens before anything is written, the poke included.
        EXPECT_EQ(log.count(), 0u) << c.name << ": nothing written, not even the poke";
    }
}

TEST(RelayTransport, ClosedLinkSendsNothingAndDropsDeliveries) {
    DatagramLog log;
    RelayTransport t("203.0.113.7", 40001, "10.9.9.9");
    t.setSender(log.sender());
    auto r = record(t);
    EXPECT_FALSE(t.send(R"({"M":253})"));
    t.deliver("x");
    EXPECT_FALSE(t.heard());
    t.open();
    t.close();
    // Open then two closes give exactly one down report and no datagrams.
    t.close();
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(r->downs, 1);
}

TEST(RelayTransport, ExistingMembersNamedDaOrDpAreReplaced) {
    RelayTransport t("203.0.113.7", 40001, "10.9.9.9");
    // Works without open or a sender; existing DA and DP are overwritten even when DP is not a
    // number.
    EXPECT_EQ(t.addRelayAddress(R"({"DA":"1.1.1.1","DP":"x","M":6})"),
              R"({"DA":"203.0.113.7","DP":40001,"M":6})");
}

// A session over the relay link: its rearmRelayPoke reaches the link, and its first message
// after a re-arm goes out behind a poke.
TEST(RelaySession, RearmRelayPokeMakesTheNextSendPokeAgain) {
    DatagramLog log;
    auto made =
        NetworkSessionFactory::createRelay(DeviceKey{L"wifi", L"4711@203.0.113.7"}, "203.0.113.7",
                                           40001, "10.9.9.9", log.sender(), patientTiming());
    auto& session = *made.session;
    EXPECT_TRUE(session.isRelay());
    session.startIdentify();
    // Two datagrams means the poke and the first query behind it have both gone out.
    ASSERT_TRUE(log.waitUntil([](const auto& s) { return s.size() >= 2; }, 10s));
    EXPECT_EQ(log.sent()[0].payload, R"({"DA":"203.0.113.7","DP":40001,"M":250})");

    // The reply is delivered on the test thread; the next line checks Ready right away, with no
    // wait.
    made.transport->deliver(R"({"A":3,"B":105,"CHAMOUNT":0,"I":4711,"M":4,"N":"Scope","P":26})");
    ASSERT_EQ(session.state(), SessionState::Ready);
    // The poke search below starts here, so the pokes sent before the re-arm do not count.
    const std::size_t before = log.count();
    session.rearmRelayPoke();
    EXPECT_FALSE(made.transport->heard());
    ASSERT_TRUE(session.enqueue(R"({"M":5,"P":4})"));
    ASSERT_TRUE(log.waitUntil(
        [](const auto& s) {
            return !s.empty() &&
                   s.back().payload == R"({"DA":"203.0.113.7","DP":40001,"M":5,"P":4})";
        },
        10s));
    const auto sent = log.sent();
    bool poked = false;
    // The last datagram is the message itself, so the loop stops one short of it.
    for (std::size_t i = before; i + 1 < sent.size(); ++i)
        poked |= sent[i].payload == R"({"DA":"203.0.113.7","DP":40001,"M":250})";
    EXPECT_TRUE(poked);
    session.stop();
    EXPECT_TRUE(session.waitStopped(5000));
}

// A session over the LAN link sends LanHello with its keep-alive, and its link going down
// (close) fails it.
TEST(LanSession, IdentifiesOverDatagramsAndFailsWhenTheLinkCloses) {
    DatagramLog log;
    auto made = NetworkSessionFactory::createLan(DeviceKey{L"wifi", L"4711@10.1.2.3"}, L"10.1.2.3",
                                                 1258, log.sender(), patientTiming());
    auto& session = *made.session;
    EXPECT_FALSE(session.isRelay());
    session.startIdentify();
    ASSERT_TRUE(log.waitUntil([](const auto& s) { return !s.empty(); }, 10s));
    // No DA or DP members: the LAN link sends the payload as it is.
    EXPECT_EQ(log.sent()[0], (Datagram{"10.1.2.3", 1258, R"({"M":5,"P":26})"}));
    made.transport->deliver(R"({"A":3,"B":105,"CHAMOUNT":0,"I":4711,"M":4,"N":"Scope","P":26})");
    ASSERT_EQ(session.state(), SessionState::Ready);
    ASSERT_TRUE(log.waitUntil(
        [](const auto& s) {
            for (const auto& d : s)
                if (d.payload == R"({"M":251})")
                    return true;
            return false;
        },
        10s));
    // Closing the transport reports the link down, and the session must already be Failed on the
    // next line.
    made.transport->close();
    EXPECT_EQ(session.state(), SessionState::Failed);
    // Stop is still called after Failed so that its threads end within the bound.
    session.stop();
    EXPECT_TRUE(session.waitStopped(5000));
}

}  // namespace
}  // namespace zivra::test
