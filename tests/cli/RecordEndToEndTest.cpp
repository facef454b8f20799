// zivra-cli record and load end to end: the real program against the instrument simulator on a
// pseudo-terminal, and the files it writes read back by the real program.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "SimulatorProcess.h"

namespace zivra::test {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait is bounded by this; a passing run never comes near it.
Clock::time_point deadline() {
    return Clock::now() + std::chrono::seconds(30);
}

#ifdef ZIVRA_INSTRUMENT_PATH
// An empty program path makes SetUp skip every test in this file.
const std::string kInstrument = SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
#else
const std::string kInstrument = SimulatorProcess::program("");
#endif

// Binary mode keeps the BOM and the CRLF line ends exactly as written. A file that cannot be
// opened gives empty text.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "File:" and "Rows:" of record's plain output.
struct Reported {
    std::string path;
    long long rows = -1;
};

// The File value starts at the first non-space after the five-character label. Rows goes through
// stoll, which skips leading spaces. A missing line leaves the path empty and rows at -1, which
// the tests' checks reject.
Reported reported(const std::string& out) {
    Reported r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("File:", 0) == 0)
            r.path = line.substr(line.find_first_not_of(' ', 5));
        if (line.rfind("Rows:", 0) == 0)
            r.rows = std::stoll(line.substr(5));
    }
    return r;
}

class RecordEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kInstrument.empty())
            GTEST_SKIP() << "no zivra-instrument: build the tools or set ZIVRA_INSTRUMENT";
        // mkdtemp replaces the XXXXXX in place, so the array then holds the created directory's
        // name.
        char dirTemplate[] = "/tmp/zivra-record-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
    }

    void TearDown() override {
        // The simulator is stopped before its files' directory is removed.
        sim_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing out of TearDown.
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // The simulator announces its terminal on a line starting with "PTY ", and the path follows
    // the four-character prefix. If that line never comes, the result is empty and the failure is
    // already recorded.
    std::string startSimulator(std::vector<std::string> args = {}) {
        sim_ = std::make_unique<SimulatorProcess>(kInstrument, args);
        EXPECT_TRUE(sim_->started());
        const auto line = sim_->waitForPrefix("PTY ", deadline());
        EXPECT_TRUE(line.has_value()) << sim_->history();
        return line ? line->substr(4) : std::string();
    }

    // Follows the simulator's frames until a record file in dir_ holds at least one frame.
    bool waitForRecordedFrame() {
        const auto until = deadline();
        while (Clock::now() < until) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(dir_, ec)) {
                if (e.path().extension() == ".csv" &&
                    std::filesystem::file_size(e.path(), ec) > 600 * 12) {
                    return true;
                }
            }
            // Between directory scans it waits for the simulator's next FRAME line rather than
            // sleeping. It gives up if no frame comes before the deadline.
            if (!sim_->waitForPrefix("FRAME ", until))
                return false;
        }
        return false;
    }

    // The loader's view of a file, through zivra-cli load.
    static nlohmann::json load(const std::string& path) {
        // --samples makes the JSON include every sample value, which the tests compare. A failed
        // run has already failed the expectation and returns an empty value.
        const auto r = CliProcess::run({"load", path, "--json", "--samples"}, deadline());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
    }

    std::string dir_;
    std::unique_ptr<SimulatorProcess> sim_;
};

TEST_F(RecordEndToEnd, RecordsFramesOfOneChannelIntoAFileThatLoadsBack) {
    // Five frames of 600 rows each make the 3000 rows expected below.
    const std::string pty = startSimulator({"--fps", "50"});
    // Neither directory level exists yet, so record must create both.
    const std::string folder = dir_ + "/new/folder";
    const auto r = CliProcess::run(
        {"record", pty, "--channel", "2", "--frames", "5", "--out", folder, "--json"}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err << sim_->history();
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["rows"], 3000);
    EXPECT_EQ(json["frames"], 5);
    EXPECT_EQ(json["channel"], "CH2");
    const std::string path = json["path"].get<std::string>();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("zivra_", 0), 0u) << path;

    const std::string text = fileText(path);
    // rfind at position 0 is a prefix test. It checks the BOM, the three comment lines and the
    // column header, each ending in CRLF.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF# \xE8\xAE\xBE\xE5\xA4\x87: Zivra Sim uniqueId=4711\r\n"
                         "# \xE9\x87\x87\xE6\xA0\xB7: 5.000 us/\xE7\x82\xB9 "
                         "\xE6\x97\xB6\xE5\x9F\xBA: 250 \xC2\xB5s/div\r\n"
                         "# \xE6\xA1\xA3\xE4\xBD\x8D: CH2=1000 mV/div\r\n"
                         "n,t_us,CH2_mV\r\n",
                         0),
              0u)
        << text.substr(0, 200);
    // Rows and time run on across frames.
    EXPECT_NE(text.find("\r\n600,3000.000,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    const auto loaded = load(path);
    EXPECT_EQ(loaded["channelName"], "CH2");
    EXPECT_EQ(loaded["sampleIntervalUs"], 5.0);
    EXPECT_EQ(loaded["mvPerDiv"], 1000);
    ASSERT_EQ(loaded["sampleCount"], 3000);
    // The simulator's CH2 is a 2 V square: every sample sits on a rail.
    for (const auto& s : loaded["samples"])
        ASSERT_EQ(std::abs(s.get<int>()), 100) << s;
}

TEST_F(RecordEndToEnd, RollingModeRecordsEachChunkOnce) {
    // In continuous mode every chunk is an update of 200 points per channel; the recording is
    // one unbroken sine, no sample written twice.
    const std::string pty = startSimulator({"--continuous", "--fps", "100"});
    // No --channel is given. The Ctrl-C test shows that record then takes CH1.
    const auto r =
        CliProcess::run({"record", pty, "--frames", "20", "--out", dir_, "--json"}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err << sim_->history();
    const auto json = nlohmann::json::parse(r.out);
    // 20 chunks of 200 points each.
    EXPECT_EQ(json["rows"], 20 * 200);
    const auto loaded = load(json["path"].get<std::string>());
    const auto& samples = loaded["samples"];
    ASSERT_EQ(samples.size(), 4000u);
    // 100 units peak, 200 samples per period: neighbours differ by at most pi units.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // The steepest step of a sine with amplitude 100 and 200 samples per period is 100 × 2π /
        // 200 ≈ 3.14, so a bound of 4 leaves room for rounding.
        ASSERT_LE(std::abs(samples[i].get<int>() - samples[i - 1].get<int>()), 4)
            << "jump at row " << i;
    }
}

TEST_F(RecordEndToEnd, CtrlCEndsTheRecordingWithACompleteFile) {
    const std::string pty = startSimulator({"--fps", "50", "--verbose"});
    // The constructor only starts the program, so the test can signal it while it runs. A million
    // frames keeps it from finishing on its own.
    CliProcess cli({"record", pty, "--frames", "1000000", "--out", dir_});
    ASSERT_TRUE(cli.started());
    // A frame has been recorded, and more are on the way.
    ASSERT_TRUE(waitForRecordedFrame()) << sim_->history();
    cli.signal(SIGINT);
    const auto r = cli.wait(deadline());
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(r.err, "zivra-cli: interrupted\n");
    const Reported rep = reported(r.out);
    ASSERT_FALSE(rep.path.empty()) << r.out;
    EXPECT_GT(rep.rows, 0);
    // Each frame adds 600 rows, so a count that is not a multiple of 600 would mean a partly
    // written frame.
    EXPECT_EQ(rep.rows % 600, 0) << "whole frames only";

    const std::string text = fileText(rep.path);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto loaded = load(rep.path);
    // The loader must count the same rows that record reported.
    EXPECT_EQ(loaded["sampleCount"], rep.rows);
    EXPECT_EQ(loaded["channelName"], "CH1");
}

TEST_F(RecordEndToEnd, AnInstrumentThatStopsSendingEndsWithTheFileSoFar) {
    const std::string pty = startSimulator({"--fps", "50", "--verbose"});
    // --timeout 1 ends the run one second after frames stop, with exit 4.
    CliProcess cli({"record", pty, "--frames", "1000000", "--out", dir_, "--timeout", "1"});
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitForRecordedFrame()) << sim_->history();
    // Pauses the simulator's frames; a reply must come back before the deadline.
    ASSERT_TRUE(sim_->command("pause", deadline()).has_value()) << sim_->history();
    const auto r = cli.wait(deadline());
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.err,
              "zivra-cli: timed out after 1 s waiting for frames with samples from the instrument "
              "on " +
                  pty + "\n");
    const Reported rep = reported(r.out);
    ASSERT_FALSE(rep.path.empty()) << r.out;
    EXPECT_GT(rep.rows, 0);
    EXPECT_EQ(load(rep.path)["sampleCount"], rep.rows);
}

TEST_F(RecordEndToEnd, AFolderThatCannotBeCreatedIsAFileError) {
    const std::string pty = startSimulator();
    // A regular file named plain means plain/sub cannot be created as a folder. Record must exit 5
    // before writing anything to stdout.
    std::ofstream(dir_ + "/plain") << "x";
    const auto r =
        CliProcess::run({"record", pty, "--frames", "1", "--out", dir_ + "/plain/sub"}, deadline());
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.err,
              "zivra-cli: \xE6\x97\xA0\xE6\xB3\x95\xE5\x88\x9B\xE5\xBB\xBA\xE8\xAE\xB0\xE5"
              "\xBD\x95\xE6\x96\x87\xE4\xBB\xB6\n");  // 无法创建记录文件
    EXPECT_EQ(r.out, "");
}

TEST_F(RecordEndToEnd, LoadPrintsTheSummaryOrTheLoadersMessage) {
    const std::string good = dir_ + "/good.csv";
    // A minimal hand-written file with LF line ends and no BOM. The interval comes from the "us/"
    // line, the range from the "mV/div" line, and the channel name from the CH3_mV column.
    std::ofstream(good, std::ios::binary)
        << "# 20 us/\n# 500 mV/div\nn,t,CH3_mV\n0,0,500\n1,20,-250\n";
    auto r = CliProcess::run({"load", good}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "File:             good.csv\n"
              "Channel:          CH3\n"
              "Sample interval:  20 us\n"
              "mV/div:           500\n"
              "Samples:          2\n");
    r = CliProcess::run({"load", good, "--json", "--samples"}, deadline());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The file's cells 500 and -250 are expected back as samples -50 and 25.
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"fileName", "good.csv"},
                                                            {"channelName", "CH3"},
                                                            {"sampleIntervalUs", 20.0},
                                                            {"mvPerDiv", 500},
                                                            {"sampleCount", 2},
                                                            {"samples", {-50, 25}}}));

    const std::string noRange = dir_ + "/no-range.csv";
    // This file has no mV/div line, so load exits 3 with the loader's message on stderr.
    std::ofstream(noRange, std::ios::binary) << "# 20 us/\nn,t,CH1\n0,0,1\n";
    r = CliProcess::run({"load", noRange}, deadline());
    EXPECT_EQ(r.exitCode, 3);
    // 缺少档位行（没有 mV/div）
    EXPECT_EQ(r.err,
              "zivra-cli: \xE7\xBC\xBA\xE5\xB0\x91\xE6\xA1\xA3\xE4\xBD\x8D\xE8\xA1\x8C"
              "\xEF\xBC\x88\xE6\xB2\xA1\xE6\x9C\x89 mV/div\xEF\xBC\x89\n");
    EXPECT_EQ(r.out, "");

    // A missing file also exits 3, with a different message.
    r = CliProcess::run({"load", dir_ + "/missing.csv"}, deadline());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err,
              "zivra-cli: \xE6\x89\x93\xE4\xB8\x8D\xE5\xBC\x80\xE8\xBF\x99\xE4\xB8\xAA"
              "\xE6\x96\x87\xE4\xBB\xB6\n");  // 打不开这个文件
}

}  // namespace
}  // namespace zivra::test
