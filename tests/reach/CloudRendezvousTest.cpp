// The cloud rendezvous against scripted peers: the server answers (or not) the moment a
// request is sent, the instrument answers probes at the addresses it is reachable on.
#include "reach/CloudRendezvous.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DatagramLog.h"
#include "Waiter.h"
#include "common/Md5.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kServer = "10.0.0.3";
constexpr const char* kPublic = "203.0.113.7";
constexpr const char* kLocal = "192.168.5.9";

// Each test gets one CloudRendezvous, which start() replaces. DatagramLog records every send, and
// answer() replies to a send at once. Both result and progress callbacks write through the events
// Waiter, so the test thread reads results and progress only under it or after a wait.
class CloudRendezvousTest : public ::testing::Test {
  protected:
    // With the defaults the server sends the addresses and accepts a relay request, but the
    // instrument answers at neither address, so a plain run() ends in Relay.
    struct Peers {
        bool serverAnswers = true;
        std::string answerFrom = kServer;
        // The reply to an address request, with the instrument's public NETADDR and NETPORT and
        // its local LNETADDR and LNETPORT.
        json addresses = {{"M", 8},
                          {"NETADDR", kPublic},
                          {"NETPORT", 40001},
                          {"LNETADDR", kLocal},
                          {"LNETPORT", 1258}};
        bool relayAccepts = true;
        bool atPublic = false;
        bool atLocal = false;
        int deviceNumber = 4711;
    };

    // Long contact and relay waits with a 5 ms direct wait, so the direct phase passes quickly
    // when nothing answers.
    void SetUp() override { start(timing(5s, 5ms, 5s)); }
    void TearDown() override {
        if (rv)
            rv->stop();
    }

    static CloudRendezvous::Timing timing(std::chrono::milliseconds contactWait,
                                          std::chrono::milliseconds directWait,
                                          std::chrono::milliseconds relayWait) {
        CloudRendezvous::Timing t;
        t.contactWait = contactWait;
        t.directWait = directWait;
        t.relayWait = relayWait;
        t.resolveLimit = 2s;
        t.slice = 2ms;
        return t;
    }

    void start(CloudRendezvous::Timing t,
               std::vector<std::string> servers = {kServer + std::string(":1258")},
               ResolveSlot::Lookup lookup = {}) {
        if (rv)
            rv->stop();
        CloudRendezvous::Options options;
        options.timing = t;
        options.listAddresses = [] {
            return std::vector<LocalIpv4>{{0x0A000001u, 24}, {0xC0A80501u, 24}};
        };
        options.lookup = std::move(lookup);
        rv = std::make_unique<CloudRendezvous>(
            RendezvousConfig{std::move(servers), "prefix-of-22-chars-abc", 77}, options);
        rv->start([this] { events.update([this] { ++results; }); },
                  [this](int step) { events.update([this, step] { progress.push_back(step); }); });
        net.setReply([this](const Datagram& d) { answer(d); });
    }

    // What the peers do with a datagram the client sent.
    void answer(const Datagram& d) {
        // Parsing with exceptions off: invalid text yields a non-object and is ignored.
        const json j = json::parse(d.payload, nullptr, false);
        if (!j.is_object())
            return;
        const int m = j.value("M", -1);
        // Only requests to kServer:1258 get an answer. S 1 is answered with the address record (M
        // 8), and S 0 with an M 248 acceptance naming the instrument's public address as SA.
        if (m == 10 && d.host == kServer && d.port == 1258) {
            if (j.value("S", -1) == 1 && peers.serverAnswers)
                rv->offerDatagram(peers.answerFrom, peers.addresses.dump());
            if (j.value("S", -1) == 0 && peers.relayAccepts) {
                rv->offerDatagram(peers.answerFrom,
                                  json{{"M", 248}, {"SA", peers.addresses["NETADDR"]}}.dump());
            }
        }
        // An M 251 probe is answered with an M 252 beacon only when it reaches an address the
        // instrument is set to be reachable at.
        if (m == 251) {
            const bool reachable = (peers.atPublic && d.host == kPublic && d.port == 40001) ||
                                   (peers.atLocal && d.host == kLocal && d.port == 1258);
            if (reachable)
                rv->offerDatagram(d.host, json{{"M", 252}, {"I", peers.deviceNumber}}.dump());
        }
    }

    // results is read before the request so that an earlier result cannot satisfy this wait.
    RendezvousResult run(std::int32_t device = 4711) {
        const int before = events.read<int>([this] { return results; });
        rv->request(device, net.sender());
        EXPECT_TRUE(events.waitFor([&] { return results > before; }, 30s));
        RendezvousResult r;
        EXPECT_TRUE(rv->takeResult(r));
        return r;
    }

    // Matches a step anywhere in the progress list, not just the latest one.
    bool waitForProgress(int step) {
        return events.waitFor(
            [&] { return std::find(progress.begin(), progress.end(), step) != progress.end(); },
            10s);
    }

    std::vector<Datagram> sentWith(int code) {
        std::vector<Datagram> out;
        for (const auto& d : net.sent()) {
            const json j = json::parse(d.payload, nullptr, false);
            if (j.is_object() && j.value("M", -1) == code)
                out.push_back(d);
        }
        return out;
    }

    std::unique_ptr<CloudRendezvous> rv;
    DatagramLog net;
    Peers peers;
    Waiter events;
    int results = 0;
    std::vector<int> progress;
};

TEST_F(CloudRendezvousTest, InstrumentAnsweringAtItsPublicAddressGivesADirectPath) {
    peers.atPublic = true;
    const auto r = run();
    EXPECT_EQ(r.mode, RendezvousResult::Direct);
    EXPECT_EQ(r.deviceNumber, 4711);
    EXPECT_EQ(r.host, kPublic);
    EXPECT_EQ(r.port, 40001);
    EXPECT_TRUE(r.error.empty());
    // -1 is the first contact step and 45 the start of the direct phase; the early answer ends the
    // direct phase with no countdown.
    EXPECT_EQ(progress, (std::vector<int>{-1, 45}));

    const auto requests = sentWith(10);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, kServer);
    EXPECT_EQ(requests[0].port, 1258);
    const json req = json::parse(requests[0].payload);
    EXPECT_EQ(req["S"], 1);
    EXPECT_EQ(req["I"], 4711);
    EXPECT_EQ(req["PASSWD"], 77);
    EXPECT_EQ(req["LNETADDR"], "10.0.0.1");
    EXPECT_EQ(req["LNETPORT"], 1258);
    // TK is the MD5 hex of the prefix followed by the decimal device number, e.g.
    // "prefix-of-22-chars-abc4711".
    EXPECT_EQ(req["TK"], md5Hex(std::string("prefix-of-22-chars-abc4711")).value());
    // Both addresses were probed.
    const auto hellos = sentWith(251);
    ASSERT_EQ(hellos.size(), 2u);
    // The public address is probed before the local one, each with the bare M 251 payload.
    EXPECT_EQ(hellos[0], (Datagram{kPublic, 40001, R"({"M":251})"}));
    EXPECT_EQ(hellos[1], (Datagram{kLocal, 1258, R"({"M":251})"}));
}

TEST_F(CloudRendezvousTest, InstrumentAnsweringAtItsLocalAddressGivesThatAddressAndPort) {
    peers.atLocal = true;
    const auto r = run();
    EXPECT_EQ(r.mode, RendezvousResult::Direct);
    EXPECT_EQ(r.host, kLocal);
    EXPECT_EQ(r.port, 1258);
}

TEST_F(CloudRendezvousTest, WithoutALocalAddressOnlyThePublicOneIsProbed) {
    struct Case {
        const char* name;
        json local;
        json port;
    };
    // Each case makes the local endpoint unusable: an all-zero or empty address, a port outside
    // 1..65535, or a host name.
    const Case cases[] = {
        {"0.0.0.0", "0.0.0.0", 1258},
        {"empty", "", 1258},
        {"port 0", kLocal, 0},
        {"port 70000", kLocal, 70000},
        {"not an address", "my-laptop", 1258},
    };
    for (const auto& c : cases) {
        // rv is reused across cases, so probe counts add up and are compared with the count taken
        // before each run.
        peers = Peers{};
        peers.addresses["LNETADDR"] = c.local;
        peers.addresses["LNETPORT"] = c.port;
        peers.atPublic = true;
        const std::size_t before = sentWith(251).size();
        const auto r = run();
        EXPECT_EQ(r.mode, RendezvousResult::Direct) << c.name;
        const auto hellos = sentWith(251);
        ASSERT_EQ(hellos.size(), before + 1) << c.name;
        EXPECT_EQ(hellos.back().host, kPublic) << c.name;
    }
}

TEST_F(CloudRendezvousTest, SilentInstrumentEndsInTheRelayOfTheAnsweringServer) {
    const auto r = run();
    EXPECT_EQ(r.mode, RendezvousResult::Relay);
    EXPECT_EQ(r.host, kPublic);
    EXPECT_EQ(r.port, 40001);
    EXPECT_EQ(r.relayHost, kServer);
    std::vector<int> expected = {-1};
    // The direct phase counts down from 45 to 1, then 0 marks the relay, giving 47 entries in all.
    for (int n = 45; n >= 1; --n)
        expected.push_back(n);
    expected.push_back(0);
    EXPECT_EQ(progress, expected);
    const auto requests = sentWith(10);
    // The second M 10 request is the relay request, sent after the direct phase found nothing.
    ASSERT_EQ(requests.size(), 2u);
    const json relay = json::parse(requests[1].payload);
    EXPECT_EQ(relay["S"], 0);
    EXPECT_EQ(relay["LNETADDR"], "192.168.5.1") << "our address on the instrument's network";
}

TEST_F(CloudRendezvousTest, EachFailureHasItsText) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::wstring error;
    };
    // The not-found text that names the configured server and port.
    const std::wstring noServer = L"找不到服务器（10.0.0.3:1258）";
    const Case cases[] = {
        {"server silent", [&] { peers.serverAnswers = false; }, CloudRendezvous::kNoAddressAnswer},
        {"sends fail", [&] { net.setResult(false); }, noServer},
        {"relay refused", [&] { peers.relayAccepts = false; }, CloudRendezvous::kRelayNoAnswer},
        {"answer from a stranger", [&] { peers.answerFrom = "10.0.0.66"; },
         CloudRendezvous::kNoAddressAnswer},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh rendezvous with 10 ms waits so that failures come quickly, and
        // the shared peers and send result are reset before its one change is arranged.
        start(timing(10ms, 2ms, 10ms));
        peers = Peers{};
        net.setResult(true);
        net.setReply([this](const Datagram& d) { answer(d); });
        progress.clear();
        c.arrange();
        const auto r = run();
        EXPECT_EQ(r.mode, RendezvousResult::Failed) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_TRUE(r.host.empty()) << c.name;
    }
    // Sent but unanswered: all eleven contact steps were reported.
    start(timing(10ms, 2ms, 10ms));
    peers = Peers{};
    peers.serverAnswers = false;
    net.setResult(true);
    progress.clear();
    run();
    EXPECT_EQ(progress, (std::vector<int>{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11}));
}

TEST_F(CloudRendezvousTest, NoUsableServerOrSendFunctionFailsAtOnce) {
    // The lookup refuses every name, so no server is usable and no datagram is sent.
    start(timing(5s, 5ms, 5s), {"nowhere.invalid:1258"},
          [](const std::string&, std::uint16_t, Ipv4Endpoint&) { return false; });
    auto r = run();
    EXPECT_EQ(r.error, L"找不到服务器（nowhere.invalid:1258）");
    EXPECT_EQ(net.count(), 0u);

    const int before = events.read<int>([this] { return results; });
    // A null sender fails at once with the same not-found text.
    rv->request(4711, nullptr);
    ASSERT_TRUE(events.waitFor([&] { return results > before; }, 10s));
    ASSERT_TRUE(rv->takeResult(r));
    EXPECT_EQ(r.mode, RendezvousResult::Failed);
    EXPECT_EQ(r.error, L"找不到服务器（nowhere.invalid:1258）");
}

// A 100 ms contact wait brings the second contact quickly. The lookup resolves only rv.test, to
// the address the second request is then expected to go to.
TEST_F(CloudRendezvousTest, ResolvedServerTakesOverFromTheSecondContact) {
    start(timing(100ms, 5s, 5s), {kServer + std::string(":1258"), "rv.test:1258"},
          [](const std::string& host, std::uint16_t port, Ipv4Endpoint& out) {
              if (host != "rv.test")
                  return false;
              out = {0x0A000004u, port};
              return true;
          });
    peers.serverAnswers = false;
    rv->request(4711, net.sender());
    // -2 is the second contact step, by which point the resolved server is a candidate.
    ASSERT_TRUE(waitForProgress(-2));
    // The resolved server is a candidate: its answer counts.
    EXPECT_TRUE(rv->offerDatagram("10.0.0.4", peers.addresses.dump()));
    // Only the arrival of a result is checked after the cancel, not its mode.
    rv->cancel();
    ASSERT_TRUE(events.waitFor([&] { return results == 1; }, 10s));
    const auto requests = sentWith(10);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].host, kServer);
    EXPECT_EQ(requests[1].host, "10.0.0.4");
}

TEST_F(CloudRendezvousTest, OnlyDatagramsOfTheRunningAttemptAreTaken) {
    start(timing(5s, 5s, 5s));
    const std::string good = peers.addresses.dump();
    // Nothing is accepted while no attempt is running.
    EXPECT_FALSE(rv->offerDatagram(kServer, good)) << "no attempt running";

    peers.serverAnswers = false;
    rv->request(4711, net.sender());
    // During the contact phase each case below is refused: a stranger, malformed or wrongly typed
    // fields, an unusable NETADDR or NETPORT, relay or beacon messages before any address is
    // known, and a non-object.
    ASSERT_TRUE(waitForProgress(-1));
    struct Case {
        const char* name;
        std::string source;
        std::string payload;
    };
    const Case cases[] = {
        {"stranger", "10.0.0.66", good},
        {"not JSON", kServer, "hello"},
        {"string M", kServer, R"({"M":"8","NETADDR":"203.0.113.7","NETPORT":40001})"},
        {"no NETADDR", kServer, R"({"M":8,"NETPORT":40001})"},
        {"empty NETADDR", kServer, R"({"M":8,"NETADDR":"","NETPORT":40001})"},
        {"NETADDR a name", kServer, R"({"M":8,"NETADDR":"evil.example","NETPORT":40001})"},
        {"NETPORT 0", kServer, R"({"M":8,"NETADDR":"203.0.113.7","NETPORT":0})"},
        {"NETPORT text", kServer, R"({"M":8,"NETADDR":"203.0.113.7","NETPORT":"40001"})"},
        {"relay before addresses", kServer, R"({"M":248,"SA":"203.0.113.7"})"},
        {"beacon before addresses", kPublic, R"({"I":4711,"M":252})"},
        {"array", kServer, "[8]"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(rv->offerDatagram(c.source, c.payload)) << c.name;

    // Trailing NULs are tolerated.
    EXPECT_TRUE(rv->offerDatagram(kServer, good + std::string(3, '\0')));
    // Accepting the addresses starts the direct phase.
    ASSERT_TRUE(waitForProgress(45));
    // In the direct phase, beacons must carry the requested device as a number and come from a
    // probed address, and relay acceptances must come from the server and name the instrument's
    // public address.
    const Case direct[] = {
        {"wrong device", kPublic, R"({"I":4712,"M":252})"},
        {"string I", kPublic, R"({"I":"4711","M":252})"},
        {"beacon from elsewhere", "203.0.113.8", R"({"I":4711,"M":252})"},
        {"relay for another address", kServer, R"({"M":248,"SA":"203.0.113.8"})"},
        {"relay from a stranger", "10.0.0.66", R"({"M":248,"SA":"203.0.113.7"})"},
    };
    for (const auto& c : direct)
        EXPECT_FALSE(rv->offerDatagram(c.source, c.payload)) << c.name;
    // A beacon from the local address ends the attempt; the result's host is the beacon's source.
    EXPECT_TRUE(rv->offerDatagram(kLocal, R"({"I":4711,"M":252})"));
    ASSERT_TRUE(events.waitFor([&] { return results == 1; }, 10s));
    RendezvousResult r;
    ASSERT_TRUE(rv->takeResult(r));
    EXPECT_EQ(r.host, kLocal);
    // Once the result is reported, further datagrams are refused.
    EXPECT_FALSE(rv->offerDatagram(kLocal, R"({"I":4711,"M":252})")) << "attempt over";
}

TEST_F(CloudRendezvousTest, CancelEndsTheAttemptWithCancelled) {
    peers.serverAnswers = false;
    rv->request(4711, net.sender());
    ASSERT_TRUE(waitForProgress(-1));
    rv->cancel();
    ASSERT_TRUE(events.waitFor([&] { return results == 1; }, 10s));
    RendezvousResult r;
    ASSERT_TRUE(rv->takeResult(r));
    EXPECT_EQ(r.mode, RendezvousResult::Failed);
    EXPECT_EQ(r.error, CloudRendezvous::kCancelled);
    EXPECT_FALSE(rv->takeResult(r)) << "taken once";
}

TEST_F(CloudRendezvousTest, CancelDuringTheDirectPhaseEndsWithCancelled) {
    start(timing(5s, 5s, 5s));
    rv->request(4711, net.sender());
    // The server answers by default, so the cancel comes during the direct phase and only the
    // first M 10 request is ever sent.
    ASSERT_TRUE(waitForProgress(45));
    rv->cancel();
    ASSERT_TRUE(events.waitFor([&] { return results == 1; }, 10s));
    RendezvousResult r;
    ASSERT_TRUE(rv->takeResult(r));
    EXPECT_EQ(r.error, CloudRendezvous::kCancelled);
    EXPECT_EQ(sentWith(10).size(), 1u) << "no relay request after a cancel";
}

TEST_F(CloudRendezvousTest, ANewerRequestSupersedesWithoutReportingTheOldOne) {
    peers.serverAnswers = false;
    rv->request(4711, net.sender());
    ASSERT_TRUE(waitForProgress(-1));
    peers.serverAnswers = true;
    peers.deviceNumber = 4712;
    peers.atPublic = true;
    // The second request replaces the first, whose attempt never reports a result: exactly one
    // result is counted.
    const auto r = run(4712);
    EXPECT_EQ(r.mode, RendezvousResult::Direct);
    EXPECT_EQ(r.deviceNumber, 4712);
    EXPECT_EQ(events.read<int>([this] { return results; }), 1);
}

TEST_F(CloudRendezvousTest, StopEndsARunningAttemptWithoutAResult) {
    peers.serverAnswers = false;
    rv->request(4711, net.sender());
    ASSERT_TRUE(waitForProgress(-1));
    // After stop no worker remains: there is no result, and later requests send nothing.
    rv->stop();
    RendezvousResult r;
    EXPECT_FALSE(rv->takeResult(r));
    EXPECT_EQ(events.read<int>([this] { return results; }), 0);
    const std::size_t sent = net.count();
    rv->request(4711, net.sender());  // dropped: no worker
    EXPECT_EQ(net.count(), sent);
}

TEST_F(CloudRendezvousTest, TakeResultWithoutAResultIsFalse) {
    RendezvousResult r;
    r.host = "untouched";
    // takeResult leaves the output untouched when there is nothing to take.
    EXPECT_FALSE(rv->takeResult(r));
    EXPECT_EQ(r.host, "untouched");
}

}  // namespace
}  // namespace zivra::test
