// Never report success on a bad image: seeded runs of list, download and flash with lost,
// duplicated and late datagrams and acknowledgements, refused blocks, an image replaced on the
// server in the middle of a download, and the instrument's link dropped at each stage. Every
// run ends either in success with the image byte for byte in the simulated flash, or in one of
// the failure texts of the step that failed; after a failure the same image flashes cleanly on
// the same instrument. ZIVRA_FW_LOSSY_RUNS sets the number of runs (default 12; the full suite
// with ZIVRA_LONG_TESTS=1 is 240), ZIVRA_FW_LOSSY_SEED the first seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include "FirmwareSims.h"
#include "UpdaterRig.h"
#include "Waiter.h"
#include "common/TextConv.h"
#include "firmware/FirmwareServerClient.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using State = FirmwareUpdater::State;

// Reads the variable with atoi when it is set and non-empty, else returns the fallback; text that
// is not a number reads as 0.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
    // rfind starting at index 0 can only find the prefix at the very start, so this tests for a
    // leading prefix.
    return text.rfind(prefix, 0) == 0;
}

// Texts a failed download may end with.
bool isDownloadFailure(const std::wstring& e) {
    // The list stage's connection failure text is accepted here too.
    return startsWith(e, L"下载固件失败（第 ") ||
           startsWith(e, L"下载固件失败：服务器返回错误 E=") ||
           e == L"固件数据与列表不一致，整份镜像已作废" ||
           e == L"MD5 校验失败，固件内容与列表不符" || startsWith(e, L"无法连接升级服务器（");
}

// Texts a failed flash may end with. "升级未生效" is not among them: with every block
// acknowledged the instrument must run the image it was given.
bool isFlashFailure(const Report& r) {
    // Anything that ended other than Failed counts as no flash failure.
    if (r.state != State::Failed)
        return false;
    const std::wstring& m = r.message;
    return m == L"设备未连接：会话没有打开" || m == L"发送切换 BootLoader 命令失败" ||
           m == L"设备没有进入 BootLoader" || m == L"擦除失败：10 次都没等到应答" ||
           (startsWith(m, L"写入失败：第 ") && m.ends_with(L" 块没等到确认")) ||
           m == L"设备没有回到正常工作模式，请重新上电确认";
}

// Holds one run's faults as the command texts sent unchanged to the two simulators; describe()
// goes into the trace of a failing run.
struct Scenario {
    std::size_t imageBytes;
    std::vector<std::string> serverFaults;
    std::vector<std::string> instrumentFaults;
    std::string describe() const {
        std::string s = std::to_string(imageBytes) + " bytes;";
        for (const auto& f : serverFaults)
            s += " server " + f + ";";
        for (const auto& f : instrumentFaults)
            s += " instrument " + f + ";";
        return s;
    }
};

Scenario scenarioFor(unsigned seed) {
    // Everything is drawn from one generator seeded by the run's seed, so a given seed always
    // yields the same scenario.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Scenario s;
    // At least one byte, so the block count below is never zero.
    s.imageBytes = static_cast<std::size_t>(pick(1, 2400));
    s.serverFaults = {"loss " + std::to_string(pick(0, 12)),
                      "duplicate " + std::to_string(pick(0, 30)),
                      "late " + std::to_string(pick(0, 15))};
    // One run in ten replaces the image on the server during the download, one in ten does so
    // quietly, and the rest leave it alone.
    const int change = pick(0, 9);
    if (change == 0)
        s.serverFaults.push_back("change-image " + std::to_string(pick(0, 2)));
    if (change == 1)
        s.serverFaults.push_back("change-image-quietly " + std::to_string(pick(0, 2)));
    s.instrumentFaults = {
        "bl-nak " + std::to_string(pick(0, 10)), "bl-lose " + std::to_string(pick(0, 8)),
        "bl-late " + std::to_string(pick(0, 15)), "bl-dup " + std::to_string(pick(0, 20))};
    // Blocks of 60 bytes, rounded up: 61 bytes make 2 blocks, so a block drop lands on index 0 or
    // 1.
    const int blocks = static_cast<int>((s.imageBytes + 59) / 60);
    // Cases 0 to 4 each drop the link at one stage in one run of ten; the other half of the runs
    // keep the link.
    switch (pick(0, 9)) {
        case 0:
            s.instrumentFaults.push_back("bl-drop-at switch");
            break;
        case 1:
            s.instrumentFaults.push_back("bl-drop-at erase");
            break;
        case 2:
            s.instrumentFaults.push_back("bl-drop-at block " + std::to_string(pick(0, blocks - 1)));
            break;
        case 3:
            s.instrumentFaults.push_back("bl-drop-at finish");
            break;
        case 4:
            s.instrumentFaults.push_back("bl-drop-at reboot");
            break;
        default:
            break;
    }
    return s;
}

class FirmwareLossy : public ::testing::Test {
  protected:
    // One server, list file, instrument simulator and kept session serve every run of the test;
    // each run only reconfigures them by command.
    void SetUp() override {
        if (fwServerProgram().empty() || instrumentProgram().empty())
            GTEST_SKIP() << "simulators not built (ZIVRA_TOOLS)";
        server_ = std::make_unique<FwServerSim>(std::vector<std::string>{});
        ASSERT_TRUE(server_->ok());
        list_ = std::make_unique<FwServerListFile>(std::vector<std::string>{server_->address()});
        instrument_ = std::make_unique<InstrumentSim>(
            files_.file("tty"), std::vector<std::string>{"--reboot-ms", "50"});
        ASSERT_TRUE(instrument_->ok());
        SessionTiming timing;
        timing.paceMs = 2;  // correctness here, not speed: a short gap keeps runs quick
        kept_ = std::make_unique<KeptSession>(files_.file("tty"), 100ms, timing);
    }

    // A short receive timeout keeps each lost datagram from costing much time per run.
    static FirmwareServerClient::Config clientConfig() {
        auto config = FirmwareServerClient::defaultConfig();
        config.builtinCandidates.clear();
        config.timing.receiveTimeout = 150ms;
        return config;
    }

    // Acknowledgement waits of a few hundred milliseconds let lost acknowledgements show quickly,
    // while the longer session, boot loader and reboot waits leave room for the simulator's 50 ms
    // reboot.
    static FirmwareUpdater::Timing updaterTiming() {
        FirmwareUpdater::Timing t;
        t.sessionWait = 10s;
        t.sessionPoll = 20ms;
        t.bootLoaderWait = 10s;
        t.bootLoaderPoll = 50ms;
        t.eraseAckWait = 300ms;
        t.blockAckWait = 150ms;
        t.rebootWait = 5s;
        t.rebootPoll = 50ms;
        return t;
    }

    // Builds a fresh updater per call on the shared session; its hook is removed afterwards so the
    // next flash's boot loader texts never reach this one.
    Report flash(const std::vector<std::uint8_t>& image, std::int32_t expected) {
        const auto& session = kept_->session();
        auto updater = std::make_shared<FirmwareUpdater>(
            session, FirmwareUpdater::Options{updaterTiming(), files_.path()});
        std::weak_ptr<FirmwareUpdater> weak = updater;
        session->setOnBootLoaderMessage([weak](const std::string& text) {
            if (const auto u = weak.lock())
                u->deliver(text);
        });
        session->setLinkReadTimeout(5);
        EXPECT_TRUE(updater->start(image, expected));
        EXPECT_TRUE(updater->waitFinished(300000));
        session->setOnBootLoaderMessage({});
        return {updater->state(), updater->progress(), updater->message()};
    }

    // Has the instrument write its flash to a file on command, then reads the bytes back from that
    // file.
    std::vector<std::uint8_t> flashContents() {
        const std::string path = files_.file("flash-now.bin");
        EXPECT_TRUE(instrument_->command("flash-save " + path));
        return files_.read("flash-now.bin");
    }

    ScratchFolder files_;
    std::unique_ptr<FwServerSim> server_;
    std::unique_ptr<FwServerListFile> list_;
    std::unique_ptr<InstrumentSim> instrument_;
    std::unique_ptr<KeptSession> kept_;
};

TEST_F(FirmwareLossy, NeverReportsSuccessOnABadImage) {
    // Long form changes only the default; an explicit run count still wins.
    const bool longForm = envInt("ZIVRA_LONG_TESTS", 0) == 1;
    const int runs = envInt("ZIVRA_FW_LOSSY_RUNS", longForm ? 240 : 12);
    const unsigned firstSeed = static_cast<unsigned>(envInt("ZIVRA_FW_LOSSY_SEED", 1));
    std::map<std::string, int> outcomes;
    for (int run = 0; run < runs; ++run) {
        // Seeds run consecutively from the first one, so a failing run can be replayed alone by
        // giving its traced seed and a run count of one.
        const unsigned seed = firstSeed + static_cast<unsigned>(run);
        const Scenario scenario = scenarioFor(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + scenario.describe());

        // A fresh image under a board type of its own, known to the instrument by its version.
        const int board = 1000 + static_cast<int>(seed);
        const std::int32_t version = 1000000 + static_cast<std::int32_t>(seed % 9000) * 100;
        const auto image = testImage(scenario.imageBytes, seed);
        const std::string file = "image-" + std::to_string(seed) + ".bin";
        files_.write(file, image);
        // The previous run's faults are cleared before the new image is added, and the new faults
        // come only after both simulators are seeded.
        ASSERT_TRUE(server_->command("clear-faults"));
        ASSERT_TRUE(server_->command("add " + std::to_string(board) + " " + file + " " +
                                     std::to_string(version) + " " + files_.file(file)));
        ASSERT_TRUE(instrument_->command("bl-clear-faults"));
        // The instrument learns this image's version, which the flash compares against after the
        // reboot.
        ASSERT_TRUE(
            instrument_->command("fw-image " + std::to_string(version) + " " + files_.file(file)));
        ASSERT_TRUE(server_->command("seed " + std::to_string(seed)));
        ASSERT_TRUE(instrument_->command("bl-seed " + std::to_string(seed)));
        for (const auto& f : scenario.serverFaults)
            ASSERT_TRUE(server_->command(f)) << f;
        for (const auto& f : scenario.instrumentFaults)
            ASSERT_TRUE(instrument_->command(f)) << f;

        // List and download through the lossy server.
        std::vector<std::uint8_t> downloaded;
        bool failed = false;
        {
            Waiter waiter;
            int posted = 0;
            FirmwareServerClient client(clientConfig());
            client.start([&](std::uint32_t) { waiter.update([&] { ++posted; }); }, 1, 2);
            client.requestList(board);
            ASSERT_TRUE(waiter.waitFor([&] { return posted == 1; }, 120s));
            FirmwareListResult list;
            ASSERT_TRUE(client.takeListResult(list));
            // A list may fail only by reaching no server; the outcome key keeps the first 9
            // characters of the text.
            if (!list.error.empty()) {
                EXPECT_TRUE(startsWith(list.error, L"无法连接升级服务器（"))
                    << wideToUtf8(list.error);
                ++outcomes["list: " + wideToUtf8(list.error.substr(0, 9))];
                failed = true;
            } else {
                ASSERT_EQ(list.entries.size(), 1u);
                client.requestDownload(list.entries[0]);
                ASSERT_TRUE(waiter.waitFor([&] { return posted == 2; }, 300s));
                FirmwareDownloadResult result;
                ASSERT_TRUE(client.takeDownloadResult(result));
                if (result.ok) {
                    // Under any fault, an image changed on the server included, a reported success
                    // must carry the exact bytes.
                    ASSERT_EQ(result.image, image) << "a download reported success on other bytes";
                    downloaded = std::move(result.image);
                } else {
                    EXPECT_TRUE(isDownloadFailure(result.error)) << wideToUtf8(result.error);
                    // Download failures are tallied by the first 10 characters of their text.
                    ++outcomes["download: " + wideToUtf8(result.error.substr(0, 10))];
                    failed = true;
                }
            }
        }

        if (!failed) {
            const Report end = flash(downloaded, version);
            // Done must come with the success text and with the image in flash.
            if (end.state == State::Done) {
                ASSERT_EQ(end.message, L"升级成功");
                ASSERT_EQ(flashContents(), image) << "success reported on a different image";
                ++outcomes["flashed"];
            } else {
                EXPECT_TRUE(isFlashFailure(end)) << end;
                ++outcomes["flash: " + wideToUtf8(end.message.substr(0, 8))];
                failed = true;
            }
        }

        // Recovery flashes the original image, not the downloaded one, which stays empty when the
        // list or download failed; only instrument faults are cleared since the server is not used
        // here.
        if (failed) {
            // The same image again on the same instrument, with the faults gone.
            ASSERT_TRUE(instrument_->command("bl-clear-faults"));
            const Report again = flash(image, version);
            // Done at progress 100 with the success text.
            ASSERT_EQ(again, (Report{State::Done, 100, L"升级成功"}));
            ASSERT_EQ(flashContents(), image);
        }
    }
    // std::map sorts the outcome keys, so the summary lists them in key order with their counts.
    std::string summary;
    for (const auto& [what, count] : outcomes)
        summary += "  " + what + ": " + std::to_string(count) + "\n";
    std::printf("%d runs from seed %u:\n%s", runs, firstSeed, summary.c_str());
}

}  // namespace
}  // namespace zivra::test
