// The LAN endpoint with real sockets: the client in a namespace of its own with the fixed
// ports, a peer host on the same private switch sending what instruments and strangers send.
#include "reach/LanDiscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "NetLab.h"
#include "Waiter.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;

// Both hosts share one /24 lab network, so the peer reaches the client directly.
constexpr const char* kClient = "10.77.0.1";
constexpr const char* kPeer = "10.77.0.2";

// A plain UDP socket of the peer host.
class PeerSocket {
  public:
    // The socket is created while inside the named host's namespace and stays there after inside
    // is destroyed. Port 0 lets the kernel choose an ephemeral port.
    PeerSocket(const NetLab& lab, const std::string& host, std::uint16_t port = 0) {
        NetLab::Enter inside(lab, host);
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~PeerSocket() { ::close(fd_); }

    // True only if the whole payload left as one datagram.
    bool sendTo(const std::string& host, std::uint16_t port, const std::string& payload) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
        return ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(payload.size());
    }

    // One datagram and its source port, or nothing within the time.
    std::optional<std::pair<std::string, std::uint16_t>> receive(std::chrono::milliseconds wait) {
        // poll bounds the wait. A timeout or an error returns nothing instead of blocking in
        // recvfrom.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return std::nullopt;
        // 65536 bytes holds any UDP datagram, so nothing is truncated here.
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return std::nullopt;
        // The source port is turned back into host order, so tests compare it with plain numbers
        // such as 6992.
        return std::make_pair(std::string(buf, static_cast<std::size_t>(n)), ntohs(from.sin_port));
    }

  private:
    int fd_ = -1;
};

// The fixture builds a client host and a peer host on one /24 and a peer socket on an ephemeral
// port. The endpoint is created only by start(), inside the client's namespace.
class LanDiscoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test is skipped when the lab cannot be built on this machine.
        if (const auto why = NetLab::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        lab = std::make_unique<NetLab>();
        ASSERT_TRUE(lab->addHost("client", {std::string(kClient) + "/24"})) << lab->error();
        ASSERT_TRUE(lab->addHost("peer", {std::string(kPeer) + "/24"})) << lab->error();
        peer = std::make_unique<PeerSocket>(*lab, "peer");
    }
    // The endpoint is stopped and destroyed first, then the peer socket, and last the lab whose
    // hosts both live in.
    void TearDown() override {
        if (discovery)
            discovery->stop();
        discovery.reset();
        peer.reset();
        lab.reset();
    }

    // The endpoint of the client host, with the fake clock when asked.
    bool start(bool fakeClock = false, LanDiscovery::Options options = {}) {
        // Fake time is a fixed base plus offset, which tests move forward by assigning to it. The
        // endpoint reads it from its own thread, which is why offset is atomic.
        if (fakeClock)
            options.now = [this] {
                return LanDiscovery::Clock::time_point{} + 1000h + offset.load();
            };
        discovery = std::make_unique<LanDiscovery>(options);
        // The list is taken inside the report: a wait on it ends only once the report of the
        // change was delivered, not merely when the worker changed the table (it reports just
        // after releasing its lock, and a loaded machine can park it in between).
        discovery->setOnListChanged([this] {
            auto list = discovery->devices();
            events.update([&] {
                ++listChanges;
                reported = std::move(list);
            });
        });
        // start runs while the thread is inside the client namespace, so the endpoint binds its
        // fixed ports on the client host.
        NetLab::Enter inside(*lab, "client");
        return inside.ok() && discovery->start();
    }

    // Waits up to 10 s until the last reported list has at least n entries.
    bool waitForDevices(std::size_t n) {
        return events.waitFor([&] { return reported.size() >= n; }, 10s);
    }
    // Waits for a report whose list satisfies done.
    bool waitForReport(const std::function<bool(const std::vector<LanDeviceInfo>&)>& done) {
        return events.waitFor([&] { return done(reported); }, 10s);
    }
    // Read under the waiter, because the list callback writes listChanges from the endpoint's
    // thread.
    int changes() {
        return events.read<int>([this] { return listChanges; });
    }

    std::unique_ptr<NetLab> lab;
    std::unique_ptr<PeerSocket> peer;
    std::unique_ptr<LanDiscovery> discovery;
    Waiter events;
    int listChanges = 0;
    std::vector<LanDeviceInfo> reported;  // the list as of the last report
    // Elapsed fake time added to the base. It stays 0 until a test advances it.
    std::atomic<std::chrono::nanoseconds> offset{0ns};
};

// Port 1258, 6992 and 1263 each accept a beacon. A missing N and an empty N both give an empty
// name, and a NUL byte trailing the JSON still parses.
TEST_F(LanDiscoveryTest, BeaconsOnAnyOfTheThreePortsListTheInstrument) {
    ASSERT_TRUE(start());
    EXPECT_EQ(discovery->statusText(), L"LAN 监听 6992 · 本机 10.77.0.1");
    peer->sendTo(kClient, 1258, R"({"I":4711,"M":252,"N":"Scope A"})");
    peer->sendTo(kClient, 6992, R"({"I":4712,"M":252})");
    peer->sendTo(kClient, 1263, std::string(R"({"I":4713,"M":252,"N":""})") + '\0');
    // Once three entries exist, the list is in id order 4711, 4712, 4713, all at host 10.77.0.2.
    ASSERT_TRUE(waitForDevices(3));
    const auto list = discovery->devices();
    EXPECT_EQ(list[0], (LanDeviceInfo{DeviceKey{L"wifi", L"4711@10.77.0.2"}, L"Scope A",
                                      L"10.77.0.2", true}));
    EXPECT_EQ(list[1].key.id, L"4712@10.77.0.2");
    EXPECT_EQ(list[1].name, L"");
    EXPECT_EQ(list[2].key.id, L"4713@10.77.0.2");
    EXPECT_GE(changes(), 1);
}

// Ten malformed datagrams. The oversized one counts as dropped and the other nine as ignored; none
// adds an entry. The valid marker goes out last from the same socket to the same port, so once it
// is listed the junk ahead of it has been counted.
TEST_F(LanDiscoveryTest, WhatIsNoBeaconIsIgnored) {
    ASSERT_TRUE(start());
    const std::string junk[] = {
        R"({"I":"4711","M":252})",  // string I
        R"({"I":4711,"M":"252"})",
        R"({"I":4711.5,"M":252})",
        R"({"M":252})",
        R"({"I":4711,"M":253})",
        R"([252,4711])",
        R"({"I":4711,"M":252)",  // cut
        "\xff\xfe garbage",
        "",
        std::string(5000, '{'),  // longer than the receive buffer: dropped whole
    };
    for (const auto& j : junk)
        peer->sendTo(kClient, 1258, j);
    peer->sendTo(kClient, 1258, R"({"I":1,"M":252})");  // a marker behind the junk
    ASSERT_TRUE(waitForDevices(1));
    const auto list = discovery->devices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key.id, L"1@10.77.0.2");
    const auto counters = discovery->counters();
    EXPECT_EQ(counters.dropped, 1u);
    EXPECT_EQ(counters.ignored, 9u);
}

// sendTo works only between start and stop. Anything the endpoint sends leaves from its port 6992.
// The destination must be a literal IPv4 address; names and malformed text are refused.
TEST_F(LanDiscoveryTest, EveryDatagramLeavesFromPort6992) {
    EXPECT_FALSE(discovery && discovery->sendTo(kPeer, 5000, "x"));
    LanDiscovery notStarted;
    EXPECT_FALSE(notStarted.sendTo(kPeer, 5000, "x")) << "not started";

    // A listener on the peer's fixed port 5000, created before the endpoint starts.
    PeerSocket listener(*lab, "peer", 5000);
    ASSERT_TRUE(start());
    EXPECT_TRUE(discovery->sendTo(kPeer, 5000, R"({"M":251})"));
    const auto got = listener.receive(5s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->first, R"({"M":251})");
    EXPECT_EQ(got->second, 6992);
    EXPECT_FALSE(discovery->sendTo("peer.example", 5000, "x"));
    EXPECT_FALSE(discovery->sendTo("10.77.0.?", 5000, "x"));
    discovery->stop();
    EXPECT_FALSE(discovery->sendTo(kPeer, 5000, "x")) << "stopped";
}

// With the fake clock the entry is driven offline. A beacon-shaped datagram containing "session"
// is then claimed by the hand-off, which returns true. The endpoint treats it as traffic from that
// host: the entry comes back online, the name stays A, and exactly one list change is reported.
TEST_F(LanDiscoveryTest, TheHandOffComesFirstAndKeepsItsHostOnline) {
    ASSERT_TRUE(start(true));
    std::atomic<int> handed{0};
    discovery->setDatagramHandoff([&](const std::string& source, const std::string& payload) {
        if (source != kPeer || payload.find("session") == std::string::npos)
            return false;
        ++handed;
        return true;
    });
    peer->sendTo(kClient, 1258, R"({"I":4711,"M":252,"N":"A"})");
    ASSERT_TRUE(waitForDevices(1));
    // 31 s of fake silence passes the 30 s rule.
    offset = 31s;
    ASSERT_TRUE(waitForReport([](const auto& list) { return !list[0].online; }));
    const int before = changes();

    // A beacon-shaped datagram taken by the hand-off is the session's, not a beacon.
    peer->sendTo(kClient, 1258, R"({"I":4711,"M":252,"N":"session"})");
    ASSERT_TRUE(waitForReport([](const auto& list) { return list[0].online; }));
    EXPECT_EQ(handed.load(), 1);
    EXPECT_EQ(discovery->devices()[0].name, L"A");
    EXPECT_EQ(changes(), before + 1);
}

// The first beacon is change 1, and the entry going offline at 30 s is change 2. A second number's
// beacon then makes change 3. This shows the offline state was not reported again while the worker
// kept passing.
TEST_F(LanDiscoveryTest, SilenceTurnsAnInstrumentOfflineOnce) {
    ASSERT_TRUE(start(true));
    peer->sendTo(kClient, 1258, R"({"I":4711,"M":252})");
    ASSERT_TRUE(waitForDevices(1));
    ASSERT_TRUE(events.waitFor([&] { return listChanges == 1; }, 10s));
    offset = 29s;
    offset = 30s;
    ASSERT_TRUE(events.waitFor([&] { return listChanges == 2; }, 10s));
    // reported is read under the waiter, since the callback replaces it from another thread.
    EXPECT_FALSE(events.read<bool>([this] { return reported[0].online; }));
    // Several more passes of the worker: no further report.
    peer->sendTo(kClient, 1258, R"({"I":9,"M":252})");
    ASSERT_TRUE(waitForDevices(2));
    EXPECT_EQ(changes(), 3);
}

// A socket already bound to 1258 in the client namespace makes start fail. The status text names
// port 1258 and code 10048, and sendTo refuses to send.
TEST_F(LanDiscoveryTest, APortHeldByAnotherProgramFailsTheStartAndIsNamed) {
    PeerSocket holder(*lab, "client", 1258);
    ASSERT_FALSE(start());
    EXPECT_FALSE(discovery->isStarted());
    EXPECT_EQ(discovery->statusText(), L"LAN 监听 6992 失败：端口 1258 被占用（10048）");
    EXPECT_FALSE(discovery->sendTo(kPeer, 5000, "x"));
}

// An empty address list does not stop start from succeeding; only the status text changes. A
// second start on a running endpoint also returns true.
TEST_F(LanDiscoveryTest, WithoutALocalAddressTheStatusSaysSo) {
    LanDiscovery::Options options;
    options.listAddresses = [] { return std::vector<LocalIpv4>{}; };
    ASSERT_TRUE(start(false, options));
    EXPECT_EQ(discovery->statusText(), L"LAN 监听 6992 · 本机 (未取到)");
    EXPECT_TRUE(discovery->start()) << "already running";
}

}  // namespace
}  // namespace zivra::test
