// zivra-cli end to end: the real program (a child process) against the instrument simulator on
// a pseudo-terminal, through the real Linux serial link and USB listing.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "FakeSysfs.h"
#include "SimulatorProcess.h"
#include "common/TextConv.h"
#include "engine/ValueFormat.h"

namespace zivra::test {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait is bounded by this; a passing run never comes near it.
Clock::time_point deadline() {
    // This is a fixed 30 s from the moment of the call. Each CliProcess or simulator wait takes a
    // fresh one.
    return Clock::now() + std::chrono::seconds(30);
}

#ifdef ZIVRA_INSTRUMENT_PATH
// An empty program path makes SetUp skip every test.
const std::string kInstrument = SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
#else
const std::string kInstrument = SimulatorProcess::program("");
#endif

// One simulator serving a pseudo-terminal; the test talks to it through its slave path.
class CliEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kInstrument.empty())
            GTEST_SKIP() << "no zivra-instrument: build the tools or set ZIVRA_INSTRUMENT";
        // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder.
        char dirTemplate[] = "/tmp/zivra-cli-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
    }

    void TearDown() override {
        // The simulator is stopped before its folder is removed.
        sim_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // Starts the simulator and returns its pty path.
    std::string startSimulator(std::vector<std::string> args = {}) {
        sim_ = std::make_unique<SimulatorProcess>(kInstrument, args);
        EXPECT_TRUE(sim_->started());
        const auto line = sim_->waitForPrefix("PTY ", deadline());
        EXPECT_TRUE(line.has_value()) << sim_->history();
        return line ? line->substr(4) : std::string();
    }

    // An empty result means the text's first newline is also its last character: "a\n" gives "",
    // while "a\nb\n" finds 1, not 3.
    static std::string oneLine(const std::string& text) {
        return text.find('\n') == text.size() - 1 ? "" : "not exactly one line: " + text;
    }

    std::string dir_;
    std::unique_ptr<SimulatorProcess> sim_;
};

TEST_F(CliEndToEnd, InfoJsonReportsTheInstrumentAndStopsTheSessionNormally) {
    // Range indexes 5 and 7 show up as 500 and 2000 mV per division, and time base index 8 as a 10
    // us sample interval.
    const std::string pty =
        startSimulator({"--name", "Zivra \xE7\xA4\xBA\xE6\xB3\xA2\xE5\x99\xA8", "--device-number",
                        "815", "--board-type", "5", "--firmware", "231", "--range-index", "5,7",
                        "--timebase-index", "8"});
    const auto r = CliProcess::run({"info", pty, "--json"}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err << sim_->history();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(oneLine(r.out), "");
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json, nlohmann::json::parse(R"({
        "boardType":5,"channelCount":2,"deviceNumber":815,"firmwareVersion":231,
        "name":"Zivra \u793a\u6ce2\u5668","port":")" +
                                          pty + R"(","sampleIntervalUs":10.0,
        "channels":[{"mvPerDiv":500,"name":"CH1","rangeIndex":5},
                    {"mvPerDiv":2000,"name":"CH2","rangeIndex":7}]})"))
        << r.out;
    // The stop sequence pauses an identified instrument before it closes the port.
    EXPECT_TRUE(sim_->waitForPrefix("RUNSTATE 1", deadline()).has_value()) << sim_->history();
}

// These are the simulator's defaults. At 5 us per sample, 250 us per division is 50 samples per
// division and the rate is 1 / 5 us = 200 kSa/s.
TEST_F(CliEndToEnd, PlainInfoIsReadableText) {
    const std::string pty = startSimulator();
    const auto r = CliProcess::run({"info", pty}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Port:             " + pty +
                         "\n"
                         "Name:             Zivra Sim\n"
                         "Device number:    4711\n"
                         "Board type:       3\n"
                         "Firmware version: 105\n"
                         "Channel count:    2\n"
                         "Sample interval:  5 \xC2\xB5s\n"
                         "Time base:        250 \xC2\xB5s/div\n"
                         "Sample rate:      200 kSa/s\n"
                         "CH1:              1 V/div\n"
                         "CH2:              1 V/div\n");
}

TEST_F(CliEndToEnd, CaptureThreeFramesGivesASineOnCh1AndASquareOnCh2) {
    const std::string pty = startSimulator();
    const auto r = CliProcess::run({"capture", pty, "--frames", "3", "--json"}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err << sim_->history();
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json["channels"].size(), 2u) << r.out.substr(0, 400);
    const auto& ch1 = json["channels"][0];
    const auto& ch2 = json["channels"][1];
    EXPECT_EQ(ch1["name"], "CH1");
    EXPECT_EQ(ch1["sampleIntervalUs"], 5.0);
    ASSERT_EQ(ch1["samples"].size(), 600u);
    ASSERT_EQ(ch2["samples"].size(), 600u);

    // 2 V peak, 1 kHz, 5 us per sample at 1 V/div (50 screen units per division, positive
    // downwards): 200 samples per period, the rising zero crossing at the trigger position 300.
    constexpr double kPi = 3.14159265358979323846;
    for (std::size_t i = 0; i < 600; ++i) {
        // At 200 samples per period, i = 350 gives sin(pi / 2) = 1 and so -100, the top of the
        // screen, since positive is downwards.
        const double expected = -100.0 * std::sin(2 * kPi * (static_cast<double>(i) - 300) / 200);
        EXPECT_NEAR(ch1["samples"][i].get<double>(), expected, 2.0) << "CH1 sample " << i;
        // The square (30 % duty) is at either rail.
        EXPECT_EQ(std::abs(ch2["samples"][i].get<int>()), 100) << "CH2 sample " << i;
    }

    const auto& stats = json["statistics"];
    EXPECT_GE(stats["frames"].get<int>(), 3);
    EXPECT_EQ(stats["badChunks"], 0);
    EXPECT_GT(stats["receivedBytes"].get<long long>(), 0);
    EXPECT_GT(stats["sentOk"].get<int>(), 0);
    EXPECT_EQ(stats["sentFailed"], 0);
}

// The simulator's square wave at known frequency, duty and amplitude, measured through the
// real program. Tolerance: edges land on whole samples, so each period's high and low phases
// are off by less than one sample, and a result sums four periods (possibly of different
// frames): the frequency is within 1 / (P - 1) of the truth and the duty cycle within
// 100 x (1 + duty) / (P - 1) percent points, P being the samples per period. Every frame starts
// at the same phase (the simulator triggers), so no averaging over phases helps.
TEST_F(CliEndToEnd, MeasureReportsTheSquaresFrequencyAndDutyWithinTheSampleResolution) {
    struct Case {
        const char* name;
        double frequencyHz;
        double dutyPercent;
        const char* timebaseIndex;  // into the simulator's sample intervals
        double intervalUs;
        double amplitudeMv;
    };
    // For the first case P = 1e6 / (1000 x 5) = 200. The frequency may then be off by 1/199, about
    // 0.5 %, and the duty by 100 x 1.3 / 199, about 0.65 points.
    const Case kCases[] = {
        {"1 kHz 30 % at 5 us", 1000.0, 30.0, "7", 5.0, 2000.0},
        {"3.3 kHz 40 % at 1 us", 3300.0, 40.0, "5", 1.0, 1500.0},
        {"220 Hz 75 % at 50 us", 220.0, 75.0, "10", 50.0, 1000.0},
    };
    for (const Case& c : kCases) {
        const std::string pty = startSimulator(
            {"--channels", "1", "--shape", "square", "--freq", std::to_string(c.frequencyHz),
             "--duty", std::to_string(c.dutyPercent), "--amplitude", std::to_string(c.amplitudeMv),
             "--timebase-index", c.timebaseIndex, "--fps", "100"});
        const auto r = CliProcess::run({"measure", pty, "--json"}, deadline());
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err << sim_->history();
        const auto json = nlohmann::json::parse(r.out);
        // measure waits for 20 frames when --frames is not given.
        EXPECT_EQ(json["frames"], 20) << c.name;
        EXPECT_EQ(json["sampleIntervalUs"], c.intervalUs) << c.name;
        ASSERT_TRUE(json["frequencyHz"].is_number()) << c.name << ": " << r.out;
        // p is the number of samples per period. For 220 Hz at 50 us it is about 90.9.
        const double p = 1e6 / (c.frequencyHz * c.intervalUs);
        EXPECT_LE(std::fabs(json["frequencyHz"].get<double>() / c.frequencyHz - 1.0),
                  1.0 / (p - 1.0))
            << c.name << ": " << r.out;
        EXPECT_LE(std::fabs(json["dutyPercent"].get<double>() - c.dutyPercent),
                  100.0 * (1.0 + c.dutyPercent / 100.0) / (p - 1.0))
            << c.name << ": " << r.out;
        // A square at either rail: exact levels (the amplitudes are whole converter codes).
        EXPECT_DOUBLE_EQ(json["peakToPeakMv"].get<double>(), 2 * c.amplitudeMv) << c.name;
        // A square at plus or minus A has an RMS of exactly A, whatever its duty.
        EXPECT_DOUBLE_EQ(json["rmsMv"].get<double>(), c.amplitudeMv) << c.name;
        EXPECT_DOUBLE_EQ(json["minMv"].get<double>(), -c.amplitudeMv) << c.name;
        EXPECT_DOUBLE_EQ(json["maxMv"].get<double>(), c.amplitudeMv) << c.name;
        // The cards show the same results through the window's formatters.
        const auto& cards = json["cards"];
        ASSERT_EQ(cards.size(), 4u) << c.name;
        EXPECT_EQ(cards[0]["value"], wideToUtf8(formatPercent(json["dutyPercent"].get<double>())));
        EXPECT_EQ(cards[1]["value"],
                  wideToUtf8(formatFrequency(json["frequencyHz"].get<double>())));
        EXPECT_EQ(cards[2]["value"],
                  wideToUtf8(formatMillivolts(json["peakToPeakMv"].get<double>())));
        EXPECT_EQ(cards[3]["value"], wideToUtf8(formatMillivolts(json["meanMv"].get<double>())));
        // This case's simulator is stopped before the next case starts its own.
        sim_.reset();
    }
}

TEST_F(CliEndToEnd, MeasureOfAFlatLineShowsPlaceholders) {
    // With amplitude 0 the line is flat at 500 mV, so frequency and duty have no edges and print
    // "--".
    const std::string pty = startSimulator({"--amplitude", "0", "--offset", "500"});
    const auto r = CliProcess::run({"measure", pty, "--frames", "3"}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err << sim_->history();
    EXPECT_NE(r.out.find("\nFrequency:        --\nDuty cycle:       --\n"
                         "Peak-to-peak:     0.0 mV (0.000 mV)\n"
                         "Mean:             500.0 mV (500.000 mV)\n"
                         "RMS:              500.000 mV\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CliEndToEnd, MissingPortIsADeviceErrorInOneLine) {
    const std::string port = dir_ + "/no-such-port";
    const auto r = CliProcess::run({"capture", port, "--json"}, deadline());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "zivra-cli: cannot open " + port + ": no such port\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(CliEndToEnd, PortHeldByAnotherProgramIsRefused) {
    const std::string pty = startSimulator();
    // The exclusive, non-blocking flock holds the pty while the CLI runs. The lock is released by
    // closing fd after the run.
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto r = CliProcess::run({"info", pty}, deadline());
    ::close(fd);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "zivra-cli: cannot open " + pty + ": port busy or not a usable serial port\n");
}

TEST_F(CliEndToEnd, SilentInstrumentFailsIdentification) {
    const std::string pty = startSimulator({"--silent"});
    // Without --timeout, a silent instrument is an identification failure with exit code 3.
    const auto r = CliProcess::run({"info", pty, "--json"}, deadline());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "zivra-cli: identification failed: no valid answer from an instrument on " +
                         pty + "\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(CliEndToEnd, ShortTimeoutOnASilentInstrumentIsATimeOut) {
    const std::string pty = startSimulator({"--silent"});
    // With a 1 s --timeout, the same silence is a time-out with exit code 4.
    const auto r = CliProcess::run({"capture", pty, "--timeout", "1"}, deadline());
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err,
              "zivra-cli: timed out after 1 s waiting for the identity answer from the "
              "instrument on " +
                  pty + "\n");
}

TEST_F(CliEndToEnd, InterruptEndsTheWaitWithExitCode130) {
    // --verbose makes the simulator print RECV lines, so the test can wait for the query to arrive
    // before sending SIGINT.
    const std::string pty = startSimulator({"--silent", "--verbose"});
    CliProcess cli({"info", pty});
    ASSERT_TRUE(cli.started());
    // The simulator has the identity query: zivra-cli is waiting now.
    ASSERT_TRUE(sim_->waitForPrefix("RECV", deadline()).has_value()) << sim_->history();
    cli.signal(SIGINT);
    const auto r = cli.wait(deadline());
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err, "zivra-cli: interrupted\n");
}

TEST_F(CliEndToEnd, ListAndInstanceIdsComeFromTheUsbListing) {
    const std::string pty = startSimulator();
    FakeSysfs sysfs;
    ASSERT_TRUE(sysfs.ok());
    FakeSysfs::UsbDevice device;
    device.serial = "E2E1";
    device.manufacturer = "Zivra";
    device.product = "Scope";
    ASSERT_TRUE(sysfs.addUsbDevice(device));
    ASSERT_TRUE(sysfs.addAcmTty(device.busPath, "ttyACM0"));
    // The fake ttyACM0 node points at the simulator's pty, so the listed port reaches the
    // simulator.
    ASSERT_TRUE(sysfs.linkDevNode("ttyACM0", pty));
    // The two variables point the CLI's USB listing at the fake trees instead of the system's own.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"ZIVRA_SYSFS_ROOT", sysfs.sysRoot()}, {"ZIVRA_DEV_ROOT", sysfs.devRoot()}};
    const std::string id = "USB\\VID_0483&PID_5740\\E2E1";
    const std::string port = sysfs.devPath("ttyACM0");

    auto r = CliProcess::run({"list"}, deadline(), env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The instance id is built from the serial, and the friendly name is the manufacturer, the
    // product and the tty name in parentheses.
    EXPECT_EQ(r.out, id + "\t" + port + "\tZivra Scope (ttyACM0)\n");

    r = CliProcess::run({"list", "--json"}, deadline(), env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        nlohmann::json::parse(r.out),
        nlohmann::json::array(
            {{{"instanceId", id}, {"port", port}, {"friendlyName", "Zivra Scope (ttyACM0)"}}}));

    r = CliProcess::run({"info", id, "--json"}, deadline(), env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["port"], port);
    EXPECT_EQ(nlohmann::json::parse(r.out)["deviceNumber"], 4711);

    // An empty sysfs root lists no devices, and the JSON output is an empty array.
    r = CliProcess::run({"list", "--json"}, deadline(),
                        {{"ZIVRA_SYSFS_ROOT", dir_ + "/empty"}, {"ZIVRA_DEV_ROOT", dir_}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(CliEndToEnd, HelpAndUsageErrors) {
    auto r = CliProcess::run({"--help"}, deadline());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: zivra-cli COMMAND [options]\n", 0), 0u) << r.out;
    r = CliProcess::run({"info", "-h"}, deadline());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: zivra-cli info DEVICE", 0), 0u) << r.out;
    // A --frames value that is not a number is a usage error with exit code 2, and the message
    // names the accepted range.
    r = CliProcess::run({"capture", "/dev/null", "--frames", "zero"}, deadline());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "zivra-cli: --frames needs a whole number from 1 to 1000000, not 'zero' (see "
              "zivra-cli --help)\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zivra::test
