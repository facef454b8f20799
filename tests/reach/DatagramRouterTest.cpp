// The datagram hand-off: rendezvous first, relay datagrams to the relay session they name
// when they come from its relay server, the rest to the LAN session of their source host.
#include "reach/DatagramRouter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/LanTransport.h"
#include "link/NetworkSessionFactory.h"
#include "link/RelayTransport.h"

namespace zivra::test {
namespace {

// kRelayServer is the relay server of relayLink(); kDeviceHost is the instrument address that
// relay datagrams name as SA.
constexpr const char* kRelayServer = "10.0.0.3";
constexpr const char* kDeviceHost = "203.0.113.7";

// Sends nothing and reports failure; the links here only receive.
bool dropDatagram(const std::string&, std::uint16_t, const std::string&) {
    return false;
}
DatagramSender noSender() {
    return &dropDatagram;
}

// A link whose deliveries are recorded instead of reaching its (never started) session.
template <typename Result>
struct Recorded {
    Result made;
    // The receive callback captures this shared vector, so it stays valid after Recorded is
    // returned by value and moved.
    std::shared_ptr<std::vector<std::string>> got = std::make_shared<std::vector<std::string>>();

    explicit Recorded(Result r) : made(std::move(r)) {
        made.transport->setOnReceive(
            [g = got](const char* d, std::size_t n) { g->emplace_back(d, n); });
        // The transport is opened; its session is never started.
        made.transport->open();
    }
};

Recorded<NetworkSessionFactory::LanResult> lanLink(const std::wstring& host) {
    return Recorded(
        NetworkSessionFactory::createLan(DeviceKey{L"wifi", L"1@" + host}, host, 1258, noSender()));
}

// A relay link for device 4711 at kDeviceHost:40001 through kRelayServer.
Recorded<NetworkSessionFactory::RelayResult> relayLink() {
    return Recorded(NetworkSessionFactory::createRelay(
        DeviceKey{L"wifi", L"4711@203.0.113.7"}, kDeviceHost, 40001, kRelayServer, noSender()));
}

TEST(DatagramRouter, LanDatagramsGoToTheSessionOfTheirSourceHost) {
    DatagramRouter router;
    auto a = lanLink(L"10.0.0.2");
    auto b = lanLink(L"10.0.0.5");
    router.addLanRoute("10.0.0.2", a.made.session, a.made.transport);
    router.addLanRoute("10.0.0.5", b.made.session, b.made.transport);
    // LAN payloads are delivered as they are, even non-JSON; a host without a route is refused.
    EXPECT_TRUE(router.handoff("10.0.0.2", R"({"D":"AAAA"})"));
    EXPECT_TRUE(router.handoff("10.0.0.5", "not even JSON"));
    EXPECT_FALSE(router.handoff("10.0.0.9", R"({"D":"AAAA"})"));
    EXPECT_EQ(*a.got, std::vector<std::string>{R"({"D":"AAAA"})"});
    EXPECT_EQ(*b.got, std::vector<std::string>{"not even JSON"});
}

TEST(DatagramRouter, TheRendezvousIsAskedFirst) {
    DatagramRouter router;
    auto a = lanLink(L"10.0.0.2");
    router.addLanRoute("10.0.0.2", a.made.session, a.made.transport);
    std::vector<std::string> offered;
    // Every datagram is offered to the rendezvous first; true keeps it there, false passes it on
    // to the routes.
    router.setRendezvous([&](const std::string& source, const std::string& payload) {
        offered.push_back(source + " " + payload);
        return payload == "mine";
    });
    EXPECT_TRUE(router.handoff("10.0.0.2", "mine"));
    EXPECT_TRUE(router.handoff("10.0.0.2", "yours"));
    EXPECT_EQ(offered, (std::vector<std::string>{"10.0.0.2 mine", "10.0.0.2 yours"}));
    EXPECT_EQ(*a.got, std::vector<std::string>{"yours"});
}

TEST(DatagramRouter, RelayDatagramsFromTheRelayServerReachTheNamedSession) {
    DatagramRouter router;
    auto relay = relayLink();
    router.addRelayRoute(kDeviceHost, relay.made.session, relay.made.transport);
    struct Case {
        const char* name;
        std::string payload;
        std::string delivered;
    };
    // A string E is unwrapped and delivered alone; without E, or with a non-string E, the whole
    // datagram is delivered; trailing NULs are dropped before parsing.
    const Case cases[] = {
        {"wrapped", R"({"E":"{\"M\":4,\"P\":10,\"C\":0}","SA":"203.0.113.7"})",
         R"({"M":4,"P":10,"C":0})"},
        {"inline", R"({"M":4,"P":10,"C":1,"SA":"203.0.113.7"})",
         R"({"M":4,"P":10,"C":1,"SA":"203.0.113.7"})"},
        {"E not a string", R"({"E":5,"SA":"203.0.113.7"})", R"({"E":5,"SA":"203.0.113.7"})"},
        {"trailing NULs", std::string(R"({"E":"x","SA":"203.0.113.7"})") + std::string(2, '\0'),
         "x"},
    };
    for (const auto& c : cases) {
        relay.got->clear();
        EXPECT_TRUE(router.handoff(kRelayServer, c.payload)) << c.name;
        EXPECT_EQ(*relay.got, std::vector<std::string>{c.delivered}) << c.name;
    }
    // A delivery through the relay route marks the relay transport as heard.
    EXPECT_TRUE(relay.made.transport->heard());
}

// Anyone on the network could otherwise inject waveform data or commands into a relayed
// session by naming its instrument's address.
TEST(DatagramRouter, RelayDatagramsFromAnyOtherHostAreNotDeliveredToTheRelaySession) {
    DatagramRouter router;
    auto relay = relayLink();
    auto lan = lanLink(L"10.0.0.66");
    router.addRelayRoute(kDeviceHost, relay.made.session, relay.made.transport);
    router.addLanRoute("10.0.0.66", lan.made.session, lan.made.transport);
    const std::string forged = R"({"E":"{\"D\":\"AAAA\"}","SA":"203.0.113.7"})";

    EXPECT_FALSE(router.handoff("10.0.0.99", forged)) << "a stranger: nobody takes it";
    EXPECT_FALSE(router.handoff(kDeviceHost, forged)) << "not even from the instrument itself";
    EXPECT_TRUE(router.handoff("10.0.0.66", forged)) << "a LAN peer's datagram stays its own";
    EXPECT_TRUE(relay.got->empty());
    EXPECT_FALSE(relay.made.transport->heard());
    EXPECT_EQ(*lan.got, std::vector<std::string>{forged});
    // All three datagrams count as relay refusals, including the one then delivered on the LAN
    // route.
    EXPECT_EQ(router.counters().relayRefused, 3u);
}

TEST(DatagramRouter, UnknownRelayAddressesFallThroughToTheLanRoute) {
    DatagramRouter router;
    auto relay = relayLink();
    auto lan = lanLink(L"10.0.0.3");
    router.addRelayRoute(kDeviceHost, relay.made.session, relay.made.transport);
    router.addLanRoute(kRelayServer, lan.made.session, lan.made.transport);
    const std::string other = R"({"E":"x","SA":"198.51.100.1"})";
    // An SA with no relay route falls through to the LAN route of the source host.
    EXPECT_TRUE(router.handoff(kRelayServer, other));
    EXPECT_EQ(*lan.got, std::vector<std::string>{other});
    EXPECT_TRUE(relay.got->empty());
    router.removeRoutes(lan.made.session.get());
    // Once its route is removed, the server's datagram has nowhere to go.
    EXPECT_FALSE(router.handoff(kRelayServer, other));
}

TEST(DatagramRouter, ANewRouteReplacesTheOldAndDeadRoutesAreDropped) {
    DatagramRouter router;
    auto first = lanLink(L"10.0.0.2");
    auto second = lanLink(L"10.0.0.2");
    router.addLanRoute("10.0.0.2", first.made.session, first.made.transport);
    router.addLanRoute("10.0.0.2", second.made.session, second.made.transport);
    // Adding a route for the same host replaces the old one.
    EXPECT_EQ(router.routeCount(), 1u);
    router.handoff("10.0.0.2", "x");
    EXPECT_TRUE(first.got->empty());
    EXPECT_EQ(second.got->size(), 1u);

    // With the session released, the next handoff to that host fails and the route is dropped.
    second.made.session.reset();  // the tab let go of it
    EXPECT_FALSE(router.handoff("10.0.0.2", "y"));
    EXPECT_EQ(router.routeCount(), 0u);
}

// One thread keeps handing off while the test thread adds, replaces and removes routes. Each
// iteration's links are destroyed at its end, leaving dead routes behind.
TEST(DatagramRouter, RoutesChangeWhileDatagramsAreHandedOff) {
    DatagramRouter router;
    std::atomic<bool> done{false};
    std::thread endpoint([&] {
        while (!done) {
            router.handoff("10.0.0.2", "x");
            router.handoff(kRelayServer, R"({"E":"x","SA":"203.0.113.7"})");
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto lan = lanLink(L"10.0.0.2");
        auto relay = relayLink();
        router.addLanRoute("10.0.0.2", lan.made.session, lan.made.transport);
        router.addRelayRoute(kDeviceHost, relay.made.session, relay.made.transport);
        if (i % 2)
            router.removeRoutes(lan.made.session.get());
    }
    done = true;
    endpoint.join();
    // At most one LAN route and one relay route can remain.
    EXPECT_LE(router.routeCount(), 2u);
}

}  // namespace
}  // namespace zivra::test
