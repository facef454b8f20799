// zivra-cli end to end on the network: the real program in a private network namespace (it
// binds UDP 1258, 6992 and 1263 there), the instrument simulator and the rendezvous/relay
// server simulator on hosts of their own on the same private switch.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "NetLab.h"
#include "SimulatorProcess.h"

namespace zivra::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#ifdef ZIVRA_INSTRUMENT_PATH
const std::string kInstrument = SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
#else
const std::string kInstrument = SimulatorProcess::program("");
#endif
#ifdef ZIVRA_RENDEZVOUS_PATH
const std::string kServerProgram = ZIVRA_RENDEZVOUS_PATH;
#else
const std::string kServerProgram;
#endif

// Each deadline counts from the moment of the call and is 30 s unless given, so every wait in a
// test gets its own fresh window.
Clock::time_point deadline(std::chrono::seconds s = 30s) {
    return Clock::now() + s;
}

class CliNetworkEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = NetLab::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        if (kInstrument.empty() || kServerProgram.empty())
            GTEST_SKIP() << "the simulators are not built";
        lab_ = std::make_unique<NetLab>();
        ASSERT_TRUE(lab_->addHost("client", {"10.77.0.1/24"})) << lab_->error();
        ASSERT_TRUE(lab_->addHost("device", {"10.77.0.2/24"})) << lab_->error();
        ASSERT_TRUE(lab_->addHost("server", {"10.77.0.3/24"})) << lab_->error();
    }

    // Both simulators get a 30 s deadline to terminate before the lab holding their hosts is
    // released; reset also runs on null pointers, which a skipped or partial setup leaves behind.
    void TearDown() override {
        for (auto* p : {&device_, &server_}) {
            if (*p)
                (*p)->terminate(deadline());
            p->reset();
        }
        lab_.reset();
    }

    // Enter holds the host's network context only for this scope, so the simulator is started
    // inside it. The ready check is EXPECT, not ASSERT, so a simulator that never prints a line
    // starting with "UDP " is still returned and its history shows in the failure.
    std::unique_ptr<SimulatorProcess> spawn(const std::string& host, const std::string& program,
                                            const std::vector<std::string>& args) {
        NetLab::Enter inside(*lab_, host);
        auto p = std::make_unique<SimulatorProcess>(program, args);
        EXPECT_TRUE(p->waitForPrefix("UDP ", deadline())) << p->history();
        return p;
    }

    // The base arguments bind the instrument to UDP 1258 under the name Net Sim that the list and
    // info tests expect; extra arguments go after them.
    void startDevice(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--no-pty", "--udp", "1258", "--name", "Net Sim"};
        args.insert(args.end(), extra.begin(), extra.end());
        device_ = spawn("device", kInstrument, args);
    }

    void startServer(std::vector<std::string> args) {
        server_ = spawn("server", kServerProgram, args);
    }

    // zivra-cli on the client host, its rendezvous servers set by the environment.
    CliProcess::Result cli(const std::vector<std::string>& args, std::chrono::seconds limit = 60s) {
        // Runs to completion on the client host; the limit defaults to 60 s, and env_ carries
        // whatever the test changed before the call.
        NetLab::Enter inside(*lab_, "client");
        return CliProcess::run(args, deadline(limit), env_);
    }

    std::unique_ptr<NetLab> lab_;
    std::unique_ptr<SimulatorProcess> device_;
    std::unique_ptr<SimulatorProcess> server_;
    // Every cli call and the directly built CliProcess get this environment; by default it names
    // the server host's port 1258.
    std::vector<std::pair<std::string, std::string>> env_ = {
        {"ZIVRA_RENDEZVOUS_SERVERS", "10.77.0.3:1258"}};
};

TEST_F(CliNetworkEndToEnd, ListAddsInstrumentsHeardOnTheLocalNetwork) {
    // Beacons go to the subnet broadcast every 100 ms, so the 1 s listening window hears about ten
    // of them, yet the expected output holds exactly one line for the instrument.
    startDevice({"--beacon", "10.77.0.255:1258", "--beacon-interval-ms", "100"});
    const auto r = cli({"list", "--lan-seconds", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Tab-separated fields: the port string, the address, then the name.
    EXPECT_EQ(r.out, "4711@10.77.0.2\t10.77.0.2\tNet Sim\n");
}

TEST_F(CliNetworkEndToEnd, InfoAndCaptureOfALanInstrument) {
    startDevice();
    auto r = cli({"info", "4711@10.77.0.2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Port:             4711@10.77.0.2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Name:             Net Sim\n"), std::string::npos) << r.out;

    // Three frames as JSON; GE lets the frame count exceed three, while badChunks must stay zero.
    r = cli({"capture", "4711@10.77.0.2", "--frames", "3", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With exceptions off, bad JSON gives a discarded value, which the is_object check then
    // rejects.
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_GE(j["statistics"]["frames"].get<int>(), 3);
    EXPECT_EQ(j["statistics"]["badChunks"], 0);
    EXPECT_EQ(j["channels"][0]["samples"].size(), 600u);
}

TEST_F(CliNetworkEndToEnd, SilentLanAddressTimesOut) {
    const auto r = cli({"info", "4711@10.77.0.9", "--timeout", "2"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err,
              "zivra-cli: timed out after 2 s waiting for the identity answer from the "
              "instrument on 4711@10.77.0.9\n");
}

TEST_F(CliNetworkEndToEnd, PortsHeldByAnotherProgramAreNamed) {
    startDevice();
    // A server simulator bound to 1258 on every address of the client host.
    server_ = spawn("client", kServerProgram, {"--port", "1258"});
    // With 1258 taken on the client host, the CLI exits 3 and its message names both 6992 and
    // 1258.
    const auto r = cli({"info", "4711@10.77.0.2"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err,
              "zivra-cli: cannot listen on the local network: LAN 监听 6992 失败：端口 1258 "
              "被占用（10048）\n");
}

TEST_F(CliNetworkEndToEnd, CloudDeviceReachedDirectly) {
    startDevice();
    startServer({"--device", "4711=10.77.0.2:1258/10.77.0.99:1258"});
    const auto r = cli({"capture", "cloud:4711", "--frames", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Progress goes to stderr: the first of 11 server attempts and the first of 45 direct probes;
    // stdout still names the port cloud:4711.
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: contacting the rendezvous server 1/11\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: trying the direct path 1/45\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: direct path to 10.77.0.2:1258\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Port:             cloud:4711\n"), std::string::npos) << r.out;
}

TEST_F(CliNetworkEndToEnd, CloudDeviceBehindANatIsRelayed) {
    // The server starts first so the device's registrations, every 500 ms, reach it; waiting for
    // REGISTER 4711 makes sure the server knows the device before the CLI asks.
    startServer({});
    startDevice({"--nat", "--register", "10.77.0.3:1258", "--register-interval-ms", "500"});
    ASSERT_TRUE(server_->waitForPrefix("REGISTER 4711", deadline()));
    // The direct phase is the product's: 45 probes a second apart before the relay.
    const auto r = cli({"capture", "cloud:4711", "--frames", "2"}, 150s);
    // The 150 s limit leaves room beyond the roughly 45 s of direct probes for the relay and the
    // capture; the stderr checks show all 45 probes ran before the relay through 10.77.0.3.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: trying the direct path 45/45\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: no direct path; asking the server to relay\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: relayed by 10.77.0.3 to 10.77.0.2:1258\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("frames "), std::string::npos) << r.out;
}

TEST_F(CliNetworkEndToEnd, CloudProvesItselfWithTheKeySettings) {
    const std::string prefix = "another-client-prefix.";
    ASSERT_EQ(prefix.size(), 22u);
    startDevice();
    // Server and CLI get the same key prefix and password, the CLI through the two environment
    // variables added below.
    startServer({"--device", "4711=10.77.0.2:1258/10.77.0.99:1258", "--password", "-4242",
                 "--key-prefix", prefix});
    env_.emplace_back("ZIVRA_RENDEZVOUS_KEY_PREFIX", prefix);
    env_.emplace_back("ZIVRA_RENDEZVOUS_PASSWORD", "-4242");
    auto r = cli({"info", "cloud:4711"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("zivra-cli: cloud:4711: direct path to 10.77.0.2:1258\n"),
              std::string::npos)
        << r.err;
    // The prefix must appear in neither output stream.
    EXPECT_EQ((r.out + r.err).find(prefix), std::string::npos) << "the key prefix was shown";

    // A malformed password stops before anything is sent, naming the variable.
    env_.back().second = "-4242x";
    // env_.back() is the password entry, added last, so only it changes; the CLI exits 3 and names
    // the accepted range.
    r = cli({"info", "cloud:4711"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err,
              "zivra-cli: cloud:4711: the rendezvous client password (ZIVRA_RENDEZVOUS_PASSWORD) "
              "must be a whole number from -2147483648 to 2147483647\n");
}

TEST_F(CliNetworkEndToEnd, CloudWithoutAUsableServerFailsAtOnce) {
    // Names under .invalid never resolve, so this fails with exit code 3 without any simulator
    // running.
    env_ = {{"ZIVRA_RENDEZVOUS_SERVERS", "nowhere.invalid:1258"}};
    const auto r = cli({"info", "cloud:4711"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "zivra-cli: cloud:4711: 找不到服务器（nowhere.invalid:1258）\n");
}

TEST_F(CliNetworkEndToEnd, CtrlCCancelsTheRendezvous) {
    startServer({"--refuse"});
    // The guard lasts for the rest of the test, so the CliProcess below starts on the client host;
    // it is built directly, not through run, so it can be signalled while it runs.
    NetLab::Enter inside(*lab_, "client");
    CliProcess p({"info", "cloud:4711"}, env_);
    // The server, started with --refuse, prints IGNORED 4711 once the CLI's request arrives, so
    // the interrupt lands during the rendezvous.
    ASSERT_TRUE(server_->waitForPrefix("IGNORED 4711", deadline()));
    p.signal(SIGINT);
    const auto r = p.wait(deadline());
    // 130 is 128 plus SIGINT's 2; wait gives it whether the CLI exits with 130 itself or dies from
    // the signal.
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_NE(r.err.find("zivra-cli: interrupted\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zivra::test
