// The network reach end to end: the client's endpoint, router, rendezvous and sessions in a
// private network namespace, the instrument simulator and the rendezvous/relay server
// simulator on hosts of their own on the same private switch, and a flooding host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "DatagramFlood.h"
#include "NetLab.h"
#include "SimulatorProcess.h"
#include "Waiter.h"
#include "common/BuiltinConfig.h"
#include "link/DeviceSession.h"
#include "link/LanTransport.h"
#include "link/RelayTransport.h"
#include "reach/NetworkStack.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef ZIVRA_INSTRUMENT_PATH
// SetUp skips every test when this or kServerProgram is empty.
const std::string kInstrument = SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
#else
const std::string kInstrument = SimulatorProcess::program("");
#endif
#ifdef ZIVRA_RENDEZVOUS_PATH
const std::string kServerProgram = ZIVRA_RENDEZVOUS_PATH;
#else
const std::string kServerProgram;
#endif

constexpr const char* kClient = "10.77.0.1";
constexpr const char* kDevice = "10.77.0.2";
constexpr const char* kServer = "10.77.0.3";
// No lab host has kNobody, so anything sent there goes unanswered.
constexpr const char* kNobody = "10.77.0.99";  // on the lab's network, but no host has it

// A bound on the steady clock for process waits, 30 s from now by default.
Clock::time_point deadline(std::chrono::seconds s = 30s) {
    return Clock::now() + s;
}

// What one session reports: its states and completed frames. The record is shared with the
// session's callbacks, which may outlive this object until the session has stopped.
class Observed {
  public:
    // The callbacks capture the shared Record rather than this, so they stay valid if the session
    // outlives this object. Each update runs under the waiter, which wakes the waits below.
    void attach(DeviceSession& session) {
        auto r = record_;
        session.setOnStateChanged([r](DeviceSession& s) {
            const auto st = s.state();
            r->waiter.update([&] { r->state = st; });
        });
        session.setOnData([r](DeviceSession&) { r->waiter.update([&] { ++r->frames; }); });
    }
    // Waits up to 30 s for the last reported state to be Ready.
    bool waitReady() {
        return record_->waiter.waitFor([&] { return record_->state == SessionState::Ready; }, 30s);
    }
    bool waitFrames(long n) {
        return record_->waiter.waitFor([&] { return record_->frames >= n; }, 30s);
    }
    long frames() {
        return record_->waiter.read<long>([&] { return record_->frames; });
    }

  private:
    struct Record {
        Waiter waiter;
        SessionState state = SessionState::Created;
        long frames = 0;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// The test thread stays in the client namespace for the whole test, so the stack and its sessions
// are made there. The simulators run on hosts of their own, and a fourth host floods.
class NetworkEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = NetLab::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        if (kInstrument.empty() || kServerProgram.empty())
            GTEST_SKIP() << "the simulators are not built";
        lab_ = std::make_unique<NetLab>();
        ASSERT_TRUE(lab_->addHost("client", {std::string(kClient) + "/24"})) << lab_->error();
        ASSERT_TRUE(lab_->addHost("device", {std::string(kDevice) + "/24"})) << lab_->error();
        ASSERT_TRUE(lab_->addHost("server", {std::string(kServer) + "/24"})) << lab_->error();
        ASSERT_TRUE(lab_->addHost("flooder", {"10.77.0.50/24"})) << lab_->error();
        // Held until TearDown, so everything the test body creates binds on the client host.
        inClient_ = std::make_unique<NetLab::Enter>(*lab_, "client");
        ASSERT_TRUE(inClient_->ok());
    }

    // Sessions are stopped and given up to 3000 ms to finish before the stack they use is
    // destroyed. The simulators are then terminated, and the namespace is left before the lab is
    // torn down.
    void TearDown() override {
        for (auto& s : sessions_) {
            s->stop();
            s->waitStopped(3000);
        }
        sessions_.clear();
        reach_.reset();
        if (device_)
            device_->terminate(deadline());
        if (server_)
            server_->terminate(deadline());
        device_.reset();
        server_.reset();
        inClient_.reset();
        lab_.reset();
    }

    // Enters the host's namespace only while starting the process, then waits until its output
    // shows readyPrefix and prints its history on failure. The process is returned even when those
    // checks fail, so teardown can still terminate it.
    std::unique_ptr<SimulatorProcess> spawn(const std::string& host, const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::string& readyPrefix) {
        NetLab::Enter inside(*lab_, host);
        auto p = std::make_unique<SimulatorProcess>(program, args);
        EXPECT_TRUE(p->started());
        EXPECT_TRUE(p->waitForPrefix(readyPrefix, deadline())) << p->history();
        return p;
    }

    // The instrument simulator listens on UDP 1258, named "Net Sim", at 25 fps. Extra arguments
    // are appended after these.
    void startDevice(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--no-pty", "--udp", "1258", "--name",
                                         "Net Sim",  "--fps", "25"};
        args.insert(args.end(), extra.begin(), extra.end());
        device_ = spawn("device", kInstrument, args, "UDP ");
    }

    void startServer(std::vector<std::string> extra = {}) {
        device_.get();
        server_ = spawn("server", kServerProgram, extra, "UDP ");
    }

    // The client's network stack, with short rendezvous waits unless told otherwise.
    void startReach(std::vector<std::string> servers = {std::string(kServer) + ":1258"},
                    CloudRendezvous::Timing timing = quickTiming()) {
        // The built-in rendezvous config, with its server list and timing replaced by the
        // arguments.
        NetworkStack::Options options;
        options.rendezvousConfig = RendezvousConfig::builtIn();
        options.rendezvousConfig.servers = std::move(servers);
        options.rendezvous.timing = timing;
        reach_ = std::make_unique<NetworkStack>(std::move(options));
        // Every list change wakes any wait on events_.
        reach_->discovery().setOnListChanged([this] { events_.update([] {}); });
        // The first callback counts finished rendezvous results, and the second records each
        // progress step in order. If start fails, the message shows the status text.
        ASSERT_TRUE(reach_->start(
            [this] { events_.update([this] { ++results_; }); },
            [this](int step) { events_.update([this, step] { progress_.push_back(step); }); }))
            << wideText(reach_->discovery().statusText());
    }

    // Short waits so failing rendezvous end quickly: 1 s to contact, 20 ms for a direct try, 1 s
    // for the relay.
    static CloudRendezvous::Timing quickTiming() {
        CloudRendezvous::Timing t;
        t.contactWait = 1s;
        t.directWait = 20ms;
        t.relayWait = 1s;
        return t;
    }

    static std::string wideText(const std::wstring& w) { return std::string(w.begin(), w.end()); }

    // Results are counted before the request, so the wait ends on this request's result and not an
    // earlier one. takeResult then collects it.
    RendezvousResult rendezvous(std::int32_t device = 4711) {
        const int before = events_.read<int>([this] { return results_; });
        reach_->requestCloud(device);
        EXPECT_TRUE(events_.waitFor([&] { return results_ > before; }, 120s));
        RendezvousResult r;
        EXPECT_TRUE(reach_->rendezvous().takeResult(r));
        return r;
    }

    // The observer is attached before identify and startup, so no state change or frame goes
    // unseen. sessions_ keeps the session for TearDown to stop.
    template <typename Made>
    std::shared_ptr<DeviceSession> begin(Made made, Observed& observed) {
        observed.attach(*made.session);
        sessions_.push_back(made.session);
        made.session->startIdentify();
        made.session->requestStartup();
        return made.session;
    }

    // The key id uses the number@host form the discovery table uses.
    std::shared_ptr<DeviceSession> openLan(const std::string& host, std::uint16_t port,
                                           Observed& observed) {
        const std::wstring wideHost(host.begin(), host.end());
        return begin(reach_->openLan(DeviceKey{L"wifi", L"4711@" + wideHost}, wideHost, port),
                     observed);
    }

    std::shared_ptr<DeviceSession> openRelay(const RendezvousResult& r, Observed& observed) {
        return begin(reach_->openRelay(DeviceKey{L"wifi", L"4711@10.77.0.2"}, r), observed);
    }

    // The flood against the client during a live session; returns the latency figure.
    double flood(DeviceSession& session, Observed& observed, const std::string& relayed,
                 const char* label) {
        // The flood comes from the flooder host to all three client ports for floodDuration(). It
        // forges sources inside 10.77.0.x and also uses the relayed address.
        FloodPlan plan;
        plan.host = "flooder";
        plan.target = kClient;
        plan.ports = {1258, 6992, 1263};
        plan.duration = floodDuration();
        plan.relayedAddress = relayed;
        plan.spoofPrefix = "10.77.0.";
        // The first marker the endpoint's worker gets: how long it took from being sent. The
        // state is shared with the hand-off, which the worker may still be running afterwards.
        struct Probe {
            FloodPlan plan;
            Waiter* events;
            std::optional<Clock::duration> latency;
        };
        auto probe = std::make_shared<Probe>(Probe{plan, &events_, std::nullopt});
        // The hand-off measures and then passes every datagram to the router, so live sessions
        // keep their traffic during the flood.
        DatagramRouter* router = &reach_->router();
        reach_->discovery().setDatagramHandoff(
            [probe, router](const std::string& s, const std::string& p) {
                // markerSendTime gives a send time only for this plan's marker payloads. Only the
                // first marker sets latency.
                if (const auto sentAt = markerSendTime(probe->plan, p)) {
                    const auto now = Clock::now();
                    probe->events->update([&] {
                        if (!probe->latency)
                            probe->latency = now - *sentAt;
                    });
                }
                return router->handoff(s, p);
            });
        // Counters taken before and after the flood; received plus dropped, differenced, is what
        // the endpoint read during this flood.
        const auto before = reach_->discovery().counters();
        const FloodResult fr = runFlood(*lab_, plan);
        EXPECT_TRUE(fr.ok);
        EXPECT_TRUE(events_.waitFor([&] { return probe->latency.has_value(); }, 30s))
            << "no datagram after the flood reached the endpoint";
        // The latency in milliseconds, or zero if no marker was seen.
        const double latencyMs =
            std::chrono::duration<double, std::milli>(events_.read<Clock::duration>([&] {
                return probe->latency.value_or(Clock::duration::zero());
            })).count();
        const auto after = reach_->discovery().counters();
        std::printf("[ flood ] %s: endpoint read %llu of the flood's datagrams\n", label,
                    static_cast<unsigned long long>(after.received + after.dropped -
                                                    before.received - before.dropped));
        const auto devices = reach_->discovery().devices();
        std::printf(
            "[ flood ] %s: %llu datagrams (%llu with forged sources) in %lld ms; "
            "latency to the next good datagram %.2f ms; discovery table %zu of %zu\n",
            label, static_cast<unsigned long long>(fr.sent),
            static_cast<unsigned long long>(fr.spoofed),
            static_cast<long long>(plan.duration.count()), latencyMs, devices.size(),
            LanDeviceTable::kDefaultCapacity);
        // RecordProperty adds the figures to the test report.
        RecordProperty("flood_latency_ms", std::to_string(latencyMs));
        RecordProperty("discovery_entries", static_cast<int>(devices.size()));
        // Forged beacons must not grow the discovery table past its cap.
        EXPECT_LE(devices.size(), LanDeviceTable::kDefaultCapacity);
        EXPECT_GT(fr.spoofed, 0u) << "forged sources reached the endpoint";

        // The session lived through it, and nothing forged reached it.
        const long framesAfter = observed.frames();
        EXPECT_TRUE(observed.waitFrames(framesAfter + 3)) << "frames stopped after the flood";
        EXPECT_EQ(session.state(), SessionState::Ready);
        // A run state of 0, no bad chunks and no abnormal count mean nothing forged got into the
        // session.
        EXPECT_EQ(session.runState(), 0) << "a forged RunState report reached the session";
        EXPECT_EQ(session.statistics().badChunks, 0) << "forged chunks reached the session";
        EXPECT_EQ(session.abnormalCount(), 0);
        return latencyMs;
    }

    std::unique_ptr<NetLab> lab_;
    std::unique_ptr<NetLab::Enter> inClient_;
    std::unique_ptr<SimulatorProcess> device_;
    std::unique_ptr<SimulatorProcess> server_;
    std::unique_ptr<NetworkStack> reach_;
    std::vector<std::shared_ptr<DeviceSession>> sessions_;
    Waiter events_;
    int results_ = 0;
    std::vector<int> progress_;
};

TEST_F(NetworkEndToEnd, DiscoveryListsABroadcastingInstrument) {
    startReach();
    startDevice({"--beacon", "10.77.0.255:1258", "--beacon-interval-ms", "200"});
    ASSERT_TRUE(events_.waitFor([&] { return !reach_->discovery().devices().empty(); }, 30s));
    const auto d = reach_->discovery().devices()[0];
    EXPECT_EQ(d.key, (DeviceKey{L"wifi", L"4711@10.77.0.2"}));
    EXPECT_EQ(d.name, L"Net Sim");
    EXPECT_TRUE(d.online);
    EXPECT_EQ(reach_->discovery().statusText(), L"LAN 监听 6992 · 本机 10.77.0.1");
}

TEST_F(NetworkEndToEnd, LanSessionIdentifiesAndStreams) {
    startReach();
    startDevice();
    Observed observed;
    auto session = openLan(kDevice, 1258, observed);
    ASSERT_TRUE(observed.waitReady());
    EXPECT_EQ(session->name(), L"Net Sim");
    EXPECT_EQ(session->deviceNumber(), 4711);
    ASSERT_TRUE(observed.waitFrames(5));
    // The session's LanHello reaches the instrument from the endpoint's sending port.
    EXPECT_TRUE(device_->waitForExact("UDP-PROBE 10.77.0.1:6992", deadline()))
        << device_->history();
    EXPECT_GT(reach_->router().counters().lanDelivered, 5u);
}

TEST_F(NetworkEndToEnd, RendezvousEndsDirectAtThePublicAddress) {
    startDevice();
    startServer({"--device", "4711=10.77.0.2:1258/10.77.0.99:1258"});
    startReach();
    const auto r = rendezvous();
    ASSERT_EQ(r.mode, RendezvousResult::Direct) << wideText(r.error);
    EXPECT_EQ(r.host, kDevice);
    EXPECT_EQ(r.port, 1258);
    EXPECT_EQ(progress_.front(), -1);
    EXPECT_TRUE(server_->waitForPrefix("ANSWER 4711 10.77.0.2:1258", deadline()));

    Observed observed;
    openLan(r.host, r.port, observed);
    ASSERT_TRUE(observed.waitReady());
    ASSERT_TRUE(observed.waitFrames(3));
}

TEST_F(NetworkEndToEnd, RendezvousEndsDirectAtTheLocalAddress) {
    startDevice();
    startServer({"--device", std::string("4711=") + kNobody + ":40001/10.77.0.2:1258"});
    startReach();
    const auto r = rendezvous();
    ASSERT_EQ(r.mode, RendezvousResult::Direct) << wideText(r.error);
    EXPECT_EQ(r.host, kDevice);
    EXPECT_EQ(r.port, 1258);
}

// The server takes the built-in client password and key prefix. The instrument registers through
// --nat every 200 ms, and the test waits for its REGISTER before asking. The result is Relay via
// kServer with exactly 47 progress steps, the last 0. The server's status then shows traffic
// relayed to the client.
TEST_F(NetworkEndToEnd, InstrumentBehindANatIsReachedThroughTheRelay) {
    startServer({"--password", std::to_string(builtin::kRendezvousClientPassword), "--key-prefix",
                 std::string(builtin::kRendezvousClientKeyPrefix)});
    startDevice({"--nat", "--register", "10.77.0.3:1258", "--register-interval-ms", "200"});
    ASSERT_TRUE(server_->waitForPrefix("REGISTER 4711 10.77.0.2:1258", deadline()));
    startReach();
    const auto r = rendezvous();
    ASSERT_EQ(r.mode, RendezvousResult::Relay) << wideText(r.error);
    EXPECT_EQ(r.host, kDevice);
    EXPECT_EQ(r.port, 1258);
    EXPECT_EQ(r.relayHost, kServer);
    EXPECT_EQ(progress_.back(), 0);
    EXPECT_EQ(progress_.size(), 1u + 45u + 1u);

    Observed observed;
    auto session = openRelay(r, observed);
    ASSERT_TRUE(observed.waitReady());
    EXPECT_TRUE(session->isRelay());
    ASSERT_TRUE(observed.waitFrames(5));
    EXPECT_GT(reach_->router().counters().relayDelivered, 5u);
    const auto status = server_->command("status", deadline());
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("to-client="), std::string::npos);
}

// Each case starts its own server, instrument and stack and tears them down before the next. The
// waits are cut further, and resolveLimit of 2 s bounds the lookup of the name that cannot be
// resolved. Errors are compared as narrowed text.
TEST_F(NetworkEndToEnd, RendezvousFailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::vector<std::string> serverArgs;  // empty: no server at all
        std::vector<std::string> deviceArgs;
        std::vector<std::string> servers;
        std::wstring error;
    };
    const std::vector<std::string> here = {std::string(kServer) + ":1258"};
    const std::vector<std::string> natDevice = {"--nat", "--register", "10.77.0.3:1258",
                                                "--register-interval-ms", "200"};
    const Case cases[] = {
        {"silent server", {"--silent"}, {}, here, CloudRendezvous::kNoAddressAnswer},
        {"unknown instrument", {"--refuse"}, {}, here, CloudRendezvous::kNoAddressAnswer},
        {"wrong password", {"--password", "1234"}, {}, here, CloudRendezvous::kNoAddressAnswer},
        {"no server", {}, {}, {std::string(kNobody) + ":1258"}, CloudRendezvous::kNoAddressAnswer},
        {"relay refused", {"--no-relay"}, natDevice, here, CloudRendezvous::kRelayNoAnswer},
        {"unresolvable",
         {"--silent"},
         {},
         {"nowhere.invalid:1258"},
         L"找不到服务器（nowhere.invalid:1258）"},
    };
    CloudRendezvous::Timing t = quickTiming();
    t.contactWait = 50ms;
    t.directWait = 5ms;
    t.relayWait = 50ms;
    t.resolveLimit = 2s;
    // SCOPED_TRACE tags any failure with the case name. An empty serverArgs starts no server, and
    // that case points the stack at kNobody instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.serverArgs.empty())
            startServer(c.serverArgs);
        if (!c.deviceArgs.empty()) {
            startDevice(c.deviceArgs);
            ASSERT_TRUE(server_->waitForPrefix("REGISTER 4711", deadline()));
        }
        startReach(c.servers, t);
        const auto r = rendezvous();
        EXPECT_EQ(r.mode, RendezvousResult::Failed);
        EXPECT_EQ(wideText(r.error), wideText(c.error));
        // The stack goes first, then the simulators are terminated and their pointers cleared, so
        // the next case's start calls create fresh ones.
        reach_.reset();
        if (server_)
            server_->terminate(deadline());
        if (device_)
            device_->terminate(deadline());
        server_.reset();
        device_.reset();
    }
}

// The server drops 40% of datagrams, with seed 3 so the loss pattern repeats. A 200 ms contact
// wait still lets the rendezvous end Direct.
TEST_F(NetworkEndToEnd, RendezvousGetsThroughALossyServer) {
    startDevice();
    startServer({"--device", "4711=10.77.0.2:1258", "--loss", "40", "--seed", "3"});
    CloudRendezvous::Timing t = quickTiming();
    t.contactWait = 200ms;
    startReach({std::string(kServer) + ":1258"}, t);
    const auto r = rendezvous();
    EXPECT_EQ(r.mode, RendezvousResult::Direct) << wideText(r.error);
}

// A live LAN session must keep streaming through the flood.
TEST_F(NetworkEndToEnd, FloodDuringALanSessionReachesNoSession) {
    startReach();
    startDevice();
    Observed observed;
    auto session = openLan(kDevice, 1258, observed);
    ASSERT_TRUE(observed.waitReady());
    ASSERT_TRUE(observed.waitFrames(3));
    flood(*session, observed, kDevice, "LAN session");
}

// The same flood during a relayed session. relayRefused above 0 shows the router turned away some
// datagrams during the run.
TEST_F(NetworkEndToEnd, FloodDuringARelayedSessionReachesNoSession) {
    startServer();
    startDevice({"--nat", "--register", "10.77.0.3:1258", "--register-interval-ms", "200"});
    ASSERT_TRUE(server_->waitForPrefix("REGISTER 4711", deadline()));
    startReach();
    const auto r = rendezvous();
    ASSERT_EQ(r.mode, RendezvousResult::Relay) << wideText(r.error);
    Observed observed;
    auto session = openRelay(r, observed);
    ASSERT_TRUE(observed.waitReady());
    ASSERT_TRUE(observed.waitFrames(3));
    flood(*session, observed, kDevice, "relayed session");
    EXPECT_GT(reach_->router().counters().relayRefused, 0u);
}

}  // namespace
}  // namespace zivra::test
