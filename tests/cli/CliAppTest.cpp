// zivra-cli's commands over a fake link and a scripted instrument: output, exit codes, the
// one-line messages, and the stop sequence on every way out.
#include "cli/CliApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "FakeInstrument.h"
#include "SessionHarness.h"
#include "TempFolder.h"
#include "capture/CsvLoader.h"
#include "common/TextConv.h"

namespace zivra::test {
namespace {

// Test 366 passes this id in lower case and still expects it to be found, so the lookup ignores
// case. The key it reports uses this listed spelling.
const std::wstring kInstanceId = L"USB\\VID_0483&PID_5740\\6D8A3B5C5049";

// Every CliEnvironment hook is wired to a member, so a test can change ports, openResult, settings
// or interrupted before a run and the next run sees the change.
class CliAppTest : public ::testing::Test {
  protected:
    CliAppTest() {
        // The lambda reads ports when it is called, not when it is set up, so changes made between
        // runs are listed.
        env.listPorts = [this] { return ports; };
        // Every open makes a new FakeTransport and FakeInstrument, using openResult and settings
        // as they stand at that moment, and records the requested device in opened.
        env.openSession = [this](const ResolvedDevice& device) {
            opened = device;
            transport = std::make_shared<FakeTransport>();
            transport->setOpenResult(openResult);
            auto session = std::make_shared<DeviceSession>(device.key, transport, fastTiming());
            std::weak_ptr<FakeTransport> weak = transport;
            // The link callbacks hold the transport only weakly, so the session's stored callbacks
            // never own it. If no owner is left, opening fails and closing does nothing.
            session->setOpenLink([weak] {
                const auto t = weak.lock();
                return t && t->open();
            });
            session->setCloseLink([weak] {
                if (const auto t = weak.lock())
                    t->close();
            });
            instrument = std::make_unique<FakeInstrument>(transport, session, settings);
            return CliEnvironment::OpenedSession{session, transport};
        };
        // Read on every poll, so a test can set the flag before the run or from another hook.
        env.interrupted = [this] { return interrupted.load(); };
    }

    ~CliAppTest() override { instrument.reset(); }

    // transport keeps the last opened link. A later run that opens nothing therefore checks that
    // earlier link again, and its close count stays at 1.
    int run(const std::vector<std::string>& args) {
        out.clear();
        err.clear();
        const int code = CliApp::run(args, env, out, err);
        // The session is gone by now, and it was stopped through its normal sequence.
        if (transport) {
            EXPECT_EQ(transport->closeCalls(), 1) << "stop sequence did not close the link";
        }
        return code;
    }

    std::vector<UsbPortInfo> ports;
    // This is the result the next FakeTransport gives for open(). Setting it to false simulates a
    // port that does not open.
    bool openResult = true;
    FakeInstrument::Settings settings;
    std::atomic<bool> interrupted{false};
    CliEnvironment env;

    // This stays set across runs, so a test that needs "nothing opened" must not open in an
    // earlier run.
    std::optional<ResolvedDevice> opened;
    std::shared_ptr<FakeTransport> transport;
    std::unique_ptr<FakeInstrument> instrument;
    std::string out;
    std::string err;
};

// --frames must be a whole number from 1 to 1000000, so 0 is a usage error. All three runs fail
// before any device is opened.
TEST_F(CliAppTest, UsageErrorsAreOneLineWithExitCode2) {
    EXPECT_EQ(run({"info", "COM5", "--bogus"}), 2);
    EXPECT_EQ(err, "zivra-cli: unknown option '--bogus' (see zivra-cli --help)\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(err, "zivra-cli: missing command (see zivra-cli --help)\n");
    EXPECT_EQ(run({"capture", "COM5", "--frames", "0"}), 2);
    EXPECT_FALSE(opened.has_value()) << "nothing is opened on a usage error";
}

TEST_F(CliAppTest, HelpGoesToStdoutWithExitCode0) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(out, CliOptions::helpText(CliOptions::Command::None));
    EXPECT_EQ(run({"capture", "-h"}), 0);
    EXPECT_EQ(out, CliOptions::helpText(CliOptions::Command::Capture));
    EXPECT_EQ(err, "");
}

// With no ports, plain output is empty and JSON is an empty array. Each listed port is one line:
// instance id, port and friendly name, separated by tabs.
TEST_F(CliAppTest, ListPrintsTheListedInstruments) {
    EXPECT_EQ(run({"list"}), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({"list", "--json"}), 0);
    EXPECT_EQ(out, "[]\n");

    UsbPortInfo p;
    p.instanceId = kInstanceId;
    p.portName = L"/dev/ttyACM0";
    p.friendlyName = L"Scope";
    ports = {p};
    EXPECT_EQ(run({"list"}), 0);
    EXPECT_EQ(out, "USB\\VID_0483&PID_5740\\6D8A3B5C5049\t/dev/ttyACM0\tScope\n");
}

// The expected values are FakeInstrument's defaults: two channels at range index 6, which is 1000
// mV per division.
TEST_F(CliAppTest, InfoJsonReportsTheIdentifiedInstrumentAndStopsTheSession) {
    ASSERT_EQ(run({"info", "/dev/pts/9", "--json"}), 0) << err;
    EXPECT_EQ(err, "");
    const auto json = nlohmann::json::parse(out);
    EXPECT_EQ(json["port"], "/dev/pts/9");
    EXPECT_EQ(json["deviceNumber"], 4711);
    EXPECT_EQ(json["boardType"], 3);
    EXPECT_EQ(json["firmwareVersion"], 105);
    EXPECT_EQ(json["channelCount"], 2);
    EXPECT_EQ(json["name"], "Fake \xC2\xB5Scope");
    EXPECT_EQ(json["sampleIntervalUs"], 5.0);
    EXPECT_EQ(json["channels"], nlohmann::json::parse(R"([
        {"mvPerDiv":1000,"name":"CH1","rangeIndex":6},
        {"mvPerDiv":1000,"name":"CH2","rangeIndex":6}])"));
    // The stop sequence paused the running instrument before closing.
    const auto texts = transport->texts();
    // The test searches every text sent over the fake link for this one.
    EXPECT_NE(std::find(texts.begin(), texts.end(), R"({"C":1,"M":6,"P":10})"), texts.end());
}

TEST_F(CliAppTest, InfoByInstanceIdOpensTheListedPort) {
    UsbPortInfo p;
    p.instanceId = kInstanceId;
    p.portName = L"/dev/ttyACM3";
    ports = {p};
    ASSERT_EQ(run({"info", "usb\\vid_0483&pid_5740\\6d8a3b5c5049"}), 0) << err;
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->key, (DeviceKey{L"usb", kInstanceId}));
    EXPECT_EQ(opened->portName, L"/dev/ttyACM3");
    // rfind from position 0 checks that the plain output starts with the port line.
    EXPECT_EQ(out.rfind("Port:             /dev/ttyACM3\n", 0), 0u) << out;
}

// Each channel holds one 600-sample screen. Three frames are awaited after the one in progress, so
// the statistics show at least 4.
TEST_F(CliAppTest, CaptureWaitsForFramesAndPrintsSamplesAndStatistics) {
    ASSERT_EQ(run({"capture", "/dev/pts/9", "--frames", "3", "--json"}), 0) << err;
    const auto json = nlohmann::json::parse(out);
    ASSERT_EQ(json["channels"].size(), 2u);
    for (const auto& ch : json["channels"]) {
        EXPECT_EQ(ch["samples"].size(), 600u) << ch["name"];
        EXPECT_EQ(ch["sampleIntervalUs"], 5.0);
        // 400 codes of 5 mV at 1 V/div: 2 V, 100 screen units either side of the zero line.
        const auto& s = ch["samples"];
        const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
        EXPECT_EQ(*lo, -100) << ch["name"];
        EXPECT_EQ(*hi, 100) << ch["name"];
    }
    const auto& stats = json["statistics"];
    // The one in progress counts too, so three waited frames give at least four.
    EXPECT_GE(stats["frames"].get<int>(), 4) << "three frames after the one in progress";
    EXPECT_GT(stats["receivedBytes"].get<int>(), 0);
    EXPECT_GT(stats["sentOk"].get<int>(), 0);
    EXPECT_EQ(stats["badChunks"], 0);
}

TEST_F(CliAppTest, CapturePlainSummarisesEachChannel) {
    ASSERT_EQ(run({"capture", "/dev/pts/9"}), 0) << err;
    // The plain summary prints the range, the sample count, the minimum, the maximum and then the
    // mean, whose value is not checked.
    EXPECT_NE(out.find("CH1:              1 V/div, 600 samples, min -100, max 100, mean "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nStatistics:       frames "), std::string::npos) << out;
}

// listLan receives the seconds given by --lan-seconds, 0 when the option is absent. Network
// devices print as the key's id, the host and the UTF-8 name, separated by tabs.
TEST_F(CliAppTest, ListAddsTheInstrumentsHeardOnTheLocalNetwork) {
    double askedSeconds = 0;
    CliEnvironment::LanListing listing;
    listing.devices = {{DeviceKey{L"wifi", L"4711@10.1.2.3"}, L"Scope é", L"10.1.2.3", true}};
    env.listLan = [&](double seconds) {
        askedSeconds = seconds;
        return listing;
    };
    EXPECT_EQ(run({"list"}), 0);
    EXPECT_EQ(askedSeconds, 0.0) << "no listening without --lan-seconds";
    EXPECT_EQ(run({"list", "--lan-seconds", "1.5"}), 0);
    EXPECT_EQ(askedSeconds, 1.5);
    EXPECT_EQ(out, "4711@10.1.2.3\t10.1.2.3\tScope \xc3\xa9\n");
    EXPECT_EQ(run({"list", "--json", "--lan-seconds", "1"}), 0);
    EXPECT_EQ(out,
              "[{\"device\":\"4711@10.1.2.3\",\"host\":\"10.1.2.3\",\"kind\":\"lan\","
              "\"name\":\"Scope \xc3\xa9\"}]\n");

    // The second field is printed as the error with exit code 3. A true third field gives exit
    // code 130 and no listing.
    listing = {{}, "cannot listen on the local network: LAN 监听 6992 失败", false};
    EXPECT_EQ(run({"list", "--lan-seconds", "1"}), 3);
    EXPECT_EQ(err, "zivra-cli: cannot listen on the local network: LAN 监听 6992 失败\n");
    listing = {{}, {}, true};
    EXPECT_EQ(run({"list", "--lan-seconds", "1"}), 130);
}

TEST_F(CliAppTest, NetworkDeviceThatCannotBeReachedSaysWhy) {
    CliEnvironment::OpenedSession result;
    // This openSession returns no session at all, only an error or the interrupted flag, and the
    // CLI reports that before identification starts.
    env.openSession = [&](const ResolvedDevice& device) {
        opened = device;
        return result;
    };
    result.error = "cloud:4711: 设备不在线（服务器没有回地址）";
    EXPECT_EQ(run({"info", "cloud:4711"}), 3);
    EXPECT_EQ(opened->key, (DeviceKey{L"cloud", L"4711"}));
    EXPECT_EQ(err, "zivra-cli: cloud:4711: 设备不在线（服务器没有回地址）\n");
    // The result is reset so that only interrupted is set for the capture run.
    result = {};
    result.interrupted = true;
    EXPECT_EQ(run({"capture", "cloud:4711"}), 130);
    EXPECT_EQ(err, "zivra-cli: interrupted\n");
}

TEST_F(CliAppTest, UnlistedInstanceIdIsADeviceError) {
    // An id that is not in the port listing fails with exit code 3 before any open, so opened
    // stays empty.
    EXPECT_EQ(run({"info", "USB\\VID_0483&PID_5740\\GONE"}), 3);
    EXPECT_EQ(err,
              "zivra-cli: no instrument with instance id USB\\VID_0483&PID_5740\\GONE is "
              "connected (see zivra-cli list)\n");
    EXPECT_FALSE(opened.has_value());
}

TEST_F(CliAppTest, PortThatDoesNotOpenIsADeviceErrorSayingWhy) {
    // A failed open on its own reads as busy or unusable. Once portMissing reports the port as
    // missing, the message says there is no such port.
    openResult = false;
    EXPECT_EQ(run({"info", "/dev/ttyACM7"}), 3);
    EXPECT_EQ(err, "zivra-cli: cannot open /dev/ttyACM7: port busy or not a usable serial port\n");

    env.portMissing = [](const std::wstring& port) { return port == L"/dev/ttyACM7"; };
    EXPECT_EQ(run({"capture", "/dev/ttyACM7"}), 3);
    EXPECT_EQ(err, "zivra-cli: cannot open /dev/ttyACM7: no such port\n");
}

TEST_F(CliAppTest, SilentInstrumentIsAnIdentificationFailure) {
    settings.silent = true;
    EXPECT_EQ(run({"info", "/dev/pts/9"}), 3);
    EXPECT_EQ(err,
              "zivra-cli: identification failed: no valid answer from an instrument on "
              "/dev/pts/9\n");
    EXPECT_EQ(out, "");
}

// Without a channel list the wait ends at --timeout, which is 0.3 s here, with exit code 4 and
// nothing on stdout.
TEST_F(CliAppTest, MissingChannelsTimeOutWithExitCode4) {
    settings.announceChannels = false;
    EXPECT_EQ(run({"info", "/dev/pts/9", "--timeout", "0.3", "--json"}), 4);
    EXPECT_EQ(err,
              "zivra-cli: timed out after 0.3 s waiting for the channel list from the "
              "instrument on /dev/pts/9\n");
    EXPECT_EQ(out, "");
}

TEST_F(CliAppTest, LinkLostDuringCaptureIsADeviceError) {
    settings.dropAfterFirstFrame = true;
    EXPECT_EQ(run({"capture", "/dev/pts/9", "--frames", "100"}), 3);
    EXPECT_EQ(err, "zivra-cli: lost the link to the instrument on /dev/pts/9\n");
}

TEST_F(CliAppTest, InterruptionStopsTheSessionWithExitCode130) {
    settings.announceChannels = false;
    // The channel list never comes, so only the interrupted flag, set before the run, can end the
    // wait.
    interrupted = true;
    EXPECT_EQ(run({"info", "/dev/pts/9"}), 130);
    EXPECT_EQ(err, "zivra-cli: interrupted\n");
}

// The fake instrument sends a sine of 100 samples per period (5 us apart) at 2 V peak on every
// channel: 2 kHz at 50 %. The threshold starts off-centre and settles over the first edges, and
// the smoothing remembers the first results, so frequency and duty are near, not exact.
TEST_F(CliAppTest, MeasureJsonGivesTheCardsAndNumbersOfTheChannel) {
    // At 1000 mV per division, 2000 mV is 100 screen units, so one unit is 20 mV. That is why the
    // mean is allowed 20 mV. The RMS of a 2000 mV peak sine is 2000 / sqrt(2), about 1414 mV.
    ASSERT_EQ(run({"measure", "/dev/pts/9", "--channel", "2", "--frames", "5", "--json"}), 0)
        << err;
    const auto json = nlohmann::json::parse(out);
    EXPECT_EQ(json["channel"], 2);
    EXPECT_EQ(json["channelName"], "CH2");
    EXPECT_EQ(json["frames"], 5);
    EXPECT_EQ(json["mvPerDiv"], 1000);
    EXPECT_EQ(json["sampleIntervalUs"], 5.0);
    EXPECT_NEAR(json["frequencyHz"].get<double>(), 2000.0, 20.0);
    EXPECT_NEAR(json["dutyPercent"].get<double>(), 50.0, 2.0);
    EXPECT_DOUBLE_EQ(json["peakToPeakMv"].get<double>(), 4000.0);
    EXPECT_NEAR(json["meanMv"].get<double>(), 0.0, 20.0);  // one screen unit
    EXPECT_NEAR(json["rmsMv"].get<double>(), 2000.0 / std::sqrt(2.0), 20.0);
    EXPECT_DOUBLE_EQ(json["minMv"].get<double>(), -2000.0);
    EXPECT_DOUBLE_EQ(json["maxMv"].get<double>(), 2000.0);
    const auto& cards = json["cards"];
    // There are four cards, in the order duty, frequency, peak-to-peak and mean. Only frequency
    // and peak-to-peak are checked for their values.
    ASSERT_EQ(cards.size(), 4u) << out;
    EXPECT_EQ(cards[0]["title"], "CH2 \u5360\u7a7a\u6bd4");
    EXPECT_EQ(cards[1]["title"], "CH2 \u9891\u7387");
    EXPECT_EQ(cards[1]["value"], "2.00 kHz");
    EXPECT_EQ(cards[2]["title"], "CH2 \u5cf0\u5cf0\u503c");
    EXPECT_EQ(cards[2]["value"], "4.00 V");
    EXPECT_EQ(cards[3]["title"], "CH2 \u5e73\u5747\u503c");
}

TEST_F(CliAppTest, MeasurePlainShowsCardTextAndNumber) {
    ASSERT_EQ(run({"measure", "/dev/pts/9", "--frames", "3"}), 0) << err;
    // The frequency pattern accepts 1980 to 2019 Hz, the duty pattern 40 to 59 %, and the RMS
    // pattern 1400 to 1499 mV, which includes 1414 mV.
    const std::regex expected(
        "Port:             /dev/pts/9\n"
        "Channel:          CH1, 1 V/div\n"
        "Frames:           3\n"
        "Sample interval:  5 \u00b5s\n"
        "Frequency:        [12]\\.[0-9]{2} kHz \\((19[89][0-9]|20[01][0-9])\\.[0-9]{3} Hz\\)\n"
        "Duty cycle:       [45][0-9]\\.[0-9]{2} % \\([45][0-9]\\.[0-9]{3} %\\)\n"
        "Peak-to-peak:     4\\.00 V \\(4000\\.000 mV\\)\n"
        "Mean:             -?[0-9]+\\.[0-9] mV \\(-?[0-9]+\\.[0-9]{3} mV\\)\n"
        "RMS:              14[0-9]{2}\\.[0-9]{3} mV\n"
        "Minimum:          -2000\\.000 mV\n"
        "Maximum:          2000\\.000 mV\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(CliAppTest, MeasureWithoutFramesIsATimeOut) {
    settings.sendFrames = false;
    // With no frames the measurement times out after 0.5 s with exit code 4, and stdout stays
    // empty.
    EXPECT_EQ(run({"measure", "/dev/pts/9", "--timeout", "0.5"}), 4);
    EXPECT_EQ(err,
              "zivra-cli: timed out after 0.5 s waiting for frames with samples from the "
              "instrument on "
              "/dev/pts/9\n");
    EXPECT_EQ(out, "");
}

TEST_F(CliAppTest, MeasureOfAChannelTheInstrumentLacksIsAUsageError) {
    // A channel beyond the announced count is a usage error with exit code 2. With one channel the
    // message says "1 channel", singular.
    EXPECT_EQ(run({"measure", "/dev/pts/9", "--channel", "3"}), 2);
    EXPECT_EQ(err, "zivra-cli: channel 3 does not exist: the instrument has 2 channels\n");
    EXPECT_EQ(out, "");
    settings.channels = 1;
    EXPECT_EQ(run({"measure", "/dev/pts/9", "--channel", "2"}), 2);
    EXPECT_EQ(err, "zivra-cli: channel 2 does not exist: the instrument has 1 channel\n");
}

// A hostile instrument: calibrated, then frames with fewer points than a screen, or none at all.
// The capture reports only what came (never the frame positions rendered from ring slots no
// code was written to, which show as +512 screen units here), and nothing at all is a failure.
TEST_F(CliAppTest, CaptureReportsOnlySamplesTheInstrumentSent) {
    struct Case {
        int points;
        int exitCode;
    };
    // A full 600-point frame and a 1-point frame both succeed. Zero points never counts as a
    // frame, so the wait times out with exit code 4.
    const Case cases[] = {{600, 0}, {1, 0}, {0, 4}};
    for (const auto& c : cases) {
        settings.points = c.points;
        EXPECT_EQ(run({"capture", "/dev/pts/9", "--frames", "2", "--timeout", "1", "--json"}),
                  c.exitCode)
            << c.points << " points: " << err;
        if (c.exitCode != 0) {
            EXPECT_EQ(err,
                      "zivra-cli: timed out after 1 s waiting for frames with samples from the "
                      "instrument on /dev/pts/9\n");
            EXPECT_EQ(out, "");
            continue;
        }
        const auto json = nlohmann::json::parse(out);
        ASSERT_EQ(json["channels"].size(), 2u) << c.points << " points";
        for (const auto& ch : json["channels"]) {
            const auto& samples = ch["samples"];
            EXPECT_GE(samples.size(), 1u) << c.points << " points, " << ch["name"];
            EXPECT_LE(samples.size(), 600u) << c.points << " points, " << ch["name"];
            // The sine the instrument sends stays within 100 screen units of the zero line.
            for (const auto& v : samples)
                ASSERT_LE(std::abs(v.get<int>()), 100) << c.points << " points, " << ch["name"];
        }
    }
}

TEST_F(CliAppTest, ASampleIntervalOfZeroIsReportedNotAwaited) {
    // A code of 0 gives an interval of 0. It is reported as 0.0 in JSON and "--" in plain text,
    // and the run still succeeds.
    settings.sampleIntervalCode = 0;
    ASSERT_EQ(run({"info", "/dev/pts/9", "--json", "--timeout", "2"}), 0) << err;
    EXPECT_EQ(nlohmann::json::parse(out)["sampleIntervalUs"], 0.0);
    ASSERT_EQ(run({"info", "/dev/pts/9", "--timeout", "2"}), 0) << err;
    EXPECT_NE(out.find("\nSample interval:  --\n"), std::string::npos) << out;
}

TEST_F(CliAppTest, AnInstrumentWithMoreChannelsThanSupportedIsRefusedSayingWhy) {
    // 17 is one more than the 16 supported channels.
    settings.channels = 17;
    EXPECT_EQ(run({"capture", "/dev/pts/9", "--timeout", "5"}), 3);
    EXPECT_EQ(err,
              "zivra-cli: identification failed: the instrument on /dev/pts/9 announces 17 "
              "channels; at most 16 are supported\n");
    EXPECT_EQ(out, "");
}

// The .csv files in a folder.
std::vector<std::filesystem::path> recordFiles(const std::wstring& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder), ec)) {
        if (e.path().extension() == ".csv")
            files.push_back(e.path());
    }
    return files;
}

TEST_F(CliAppTest, RecordWritesWholeFramesOfTheChannelAndReportsTheFile) {
    TempFolder dir;
    const std::string folder = wideToUtf8(dir.file(L"sub"));
    ASSERT_EQ(
        run({"record", "/dev/pts/9", "--channel", "2", "--frames", "3", "--out", folder, "--json"}),
        0)
        << err;
    const auto json = nlohmann::json::parse(out);
    // 3 frames of 600 samples give 1800 rows. The reported path is loaded back to check the
    // channel, the interval and the levels.
    EXPECT_EQ(json["rows"], 1800);
    EXPECT_EQ(json["frames"], 3);
    EXPECT_EQ(json["channel"], "CH2");
    PlaybackFile loaded;
    std::wstring message;
    ASSERT_TRUE(CsvLoader::load(utf8ToWide(json["path"].get<std::string>()), loaded, message))
        << wideToUtf8(message);
    EXPECT_EQ(loaded.channelName, L"CH2");
    EXPECT_EQ(loaded.sampleIntervalUs, 5.0);
    ASSERT_EQ(loaded.sampleCount(), 1800);
    // The fake instrument's 2 V sine at 1 V/div: 100 units peak, 100 samples per period.
    const auto [lo, hi] = std::minmax_element(loaded.samples.begin(), loaded.samples.end());
    EXPECT_NEAR(*lo, -100, 2);
    EXPECT_NEAR(*hi, 100, 2);
}

TEST_F(CliAppTest, RecordWithoutOutUsesTheRecordFolderOfTheSettings) {
    TempFolder dir;
    // Without --out the file goes into the folder this hook returns. The output is exactly the
    // File and Rows lines.
    env.recordFolder = [&] { return dir.path(); };
    ASSERT_EQ(run({"record", "/dev/pts/9", "--frames", "1"}), 0) << err;
    const auto files = recordFiles(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(out, "File:             " + files[0].string() + "\nRows:             600\n");
}

TEST_F(CliAppTest, InterruptedRecordingKeepsACompleteFile) {
    TempFolder dir;
    // Ctrl+C once a frame is in the file.
    env.interrupted = [&] {
        const auto files = recordFiles(dir.path());
        std::error_code ec;
        return !files.empty() && std::filesystem::file_size(files[0], ec) > 4000;
    };
    EXPECT_EQ(run({"record", "/dev/pts/9", "--frames", "1000000", "--out", wideToUtf8(dir.path())}),
              130);
    EXPECT_EQ(err, "zivra-cli: interrupted\n");
    const auto files = recordFiles(dir.path());
    ASSERT_EQ(files.size(), 1u);
    PlaybackFile loaded;
    std::wstring message;
    ASSERT_TRUE(CsvLoader::load(utf8ToWide(files[0].string()), loaded, message));
    EXPECT_GT(loaded.sampleCount(), 0);
    // A row count that is a whole multiple of 600 shows that no partial frame was written.
    EXPECT_EQ(loaded.sampleCount() % 600, 0);
    EXPECT_NE(out.find("Rows:             " + std::to_string(loaded.sampleCount()) + "\n"),
              std::string::npos)
        << out;
}

TEST_F(CliAppTest, RecordKeepsOnlyTheSamplesTheInstrumentSent) {
    TempFolder dir;
    // Frames of 250 points on a 600-point screen: 250 rows each, nothing left from before.
    settings.points = 250;
    ASSERT_EQ(run({"record", "/dev/pts/9", "--frames", "2", "--out", wideToUtf8(dir.path()),
                   "--json"}),
              0)
        << err;
    // 2 frames of 250 points give 500 rows, with nothing padded up to 600.
    EXPECT_EQ(nlohmann::json::parse(out)["rows"], 500);

    // Frames of end markers only bring nothing: no frame counts, and the wait times out.
    settings.points = 0;
    EXPECT_EQ(run({"record", "/dev/pts/9", "--frames", "2", "--out", wideToUtf8(dir.path()),
                   "--timeout", "0.5"}),
              4);
    // Rows: 0 is still printed when the wait times out.
    EXPECT_NE(out.find("Rows:             0\n"), std::string::npos) << out;
}

TEST_F(CliAppTest, RecordErrors) {
    TempFolder dir;
    EXPECT_EQ(run({"record", "/dev/pts/9", "--channel", "3", "--frames", "1", "--out",
                   wideToUtf8(dir.path())}),
              2);
    EXPECT_EQ(err, "zivra-cli: channel 3 does not exist: the instrument has 2 channels\n");
    // The channel is checked before any file is created.
    EXPECT_TRUE(recordFiles(dir.path()).empty());

    // The link drops after the first frame: a device error, and no rows from a partial frame.
    settings.dropAfterFirstFrame = true;
    EXPECT_EQ(run({"record", "/dev/pts/9", "--frames", "5", "--out", wideToUtf8(dir.path())}), 3);
    EXPECT_EQ(err, "zivra-cli: lost the link to the instrument on /dev/pts/9\n");
    // Either nothing is printed or zero rows are reported; no rows from the partial frame appear.
    EXPECT_TRUE(out.empty() || out.find("Rows:             0\n") != std::string::npos) << out;
}

}  // namespace
}  // namespace zivra::test
