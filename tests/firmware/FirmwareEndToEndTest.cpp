// End to end on Linux: the firmware server client over UDP against zivra-fwserver, the updater
// over the serial link against zivra-instrument's boot loader, and zivra-cli's fw and flash
// commands against both.
#include <signal.h>

#include <gtest/gtest.h>

#include <mutex>

#include "../cli/CliProcess.h"
#include "FirmwareSims.h"
#include "UpdaterRig.h"
#include "Waiter.h"
#include "common/Md5.h"
#include "common/TextConv.h"
#include "firmware/FirmwareServerClient.h"
#include "firmware/FirmwareUpdater.h"

#ifndef ZIVRA_CLI_PATH
// Empty when the build names no CLI binary; the CLI tests then skip.
#define ZIVRA_CLI_PATH ""
#endif

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using State = FirmwareUpdater::State;

// The version given to main-1.2.4.bin on the simulated server and to the instrument's image.
constexpr std::int32_t kVersion = 1020400;

// Keeps only the low byte of each wide character; used just to print error text in failure
// messages.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// The client run synchronously: one request, its result.
class ClientCalls {
  public:
    // The callback records each posted message under the waiter, so list and download can block
    // until their result is posted.
    explicit ClientCalls(FirmwareServerClient::Config config) : client_(std::move(config)) {
        client_.start([this](std::uint32_t m) { waiter_.update([&] { posted_.push_back(m); }); }, 1,
                      2);
    }
    // Waits for message 1 and takes the list result. Failures are recorded as expectations, so the
    // caller still gets a default result to inspect.
    FirmwareListResult list(std::int32_t board) {
        client_.requestList(board);
        FirmwareListResult result;
        EXPECT_TRUE(waitFor(1));
        EXPECT_TRUE(client_.takeListResult(result));
        return result;
    }
    // Same as list, with message 2 and the download result.
    FirmwareDownloadResult download(const FirmwareEntry& entry) {
        client_.requestDownload(entry);
        FirmwareDownloadResult result;
        EXPECT_TRUE(waitFor(2));
        EXPECT_TRUE(client_.takeDownloadResult(result));
        return result;
    }

  private:
    // Waits up to 60 s for the message, then clears the posts so the next call waits for a fresh
    // one even if the same message comes again.
    bool waitFor(std::uint32_t message) {
        const bool ok = waiter_.waitFor(
            [&] { return std::find(posted_.begin(), posted_.end(), message) != posted_.end(); },
            60s);
        waiter_.update([&] { posted_.clear(); });
        return ok;
    }
    Waiter waiter_;
    std::vector<std::uint32_t> posted_;
    // Declared last, so it is destroyed first, and its callback never touches waiter_ or posted_
    // after they are gone.
    FirmwareServerClient client_;  // stopped first
};

FirmwareServerClient::Config testConfig() {
    auto config = FirmwareServerClient::defaultConfig();
    config.builtinCandidates.clear();  // only what fwserver.txt names
    config.timing.receiveTimeout = 300ms;
    return config;
}

class FirmwareE2e : public ::testing::Test {
  protected:
    // Skips when the simulators are not built. Otherwise it writes two test images, starts a
    // server listing both for board 3 plus 300 generated entries for board 5, and writes a
    // candidate list naming only that server.
    void SetUp() override {
        if (fwServerProgram().empty() || instrumentProgram().empty())
            GTEST_SKIP() << "simulators not built (ZIVRA_TOOLS)";
        image_ = testImage(3000, 11);
        other_ = testImage(2000, 12);
        files_.write("main.bin", image_);
        files_.write("other.bin", other_);
        server_ = std::make_unique<FwServerSim>(std::vector<std::string>{
            "--firmware", "3:main-1.2.4.bin:1020400:" + files_.file("main.bin"), "--firmware",
            "3:old-1.2.3.bin:1020300:" + files_.file("other.bin"), "--generate", "5:300:16"});
        ASSERT_TRUE(server_->ok());
        list_ = std::make_unique<FwServerListFile>(std::vector<std::string>{server_->address()});
    }

    // The instrument writes its flash to flash.bin and knows main.bin as version 1020400; extra
    // adds per-test fault options. Only the flashing tests start it.
    void startInstrument(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--fw-image",  "1020400=" + files_.file("main.bin"),
                                         "--flash-out", files_.file("flash.bin"),
                                         "--reboot-ms", "100"};
        args.insert(args.end(), extra.begin(), extra.end());
        instrument_ = std::make_unique<InstrumentSim>(files_.file("tty"), args);
        ASSERT_TRUE(instrument_->ok());
    }

    // Fetches board 3's list through a fresh client and returns the named entry. A miss is
    // recorded as a failure and returns an empty entry.
    FirmwareEntry entry(const std::string& name) {
        ClientCalls calls(testConfig());
        const auto list = calls.list(3);
        for (const auto& e : list.entries) {
            if (e.name == name)
                return e;
        }
        ADD_FAILURE() << "no entry " << name;
        return {};
    }

    // Runs the updater on session until it ends; its last report.
    Report flash(const std::shared_ptr<DeviceSession>& session, std::vector<std::uint8_t> image,
                 std::int32_t expected, FirmwareUpdater::Timing timing = {}) {
        auto updater = std::make_shared<FirmwareUpdater>(
            session, FirmwareUpdater::Options{timing, files_.path()});
        Waiter waiter;
        std::vector<Report> reports;
        // Every progress report is recorded under the waiter; flash returns the last one, or an
        // empty Report if none arrived.
        updater->setProgressCallback([&](State s, int p, const std::wstring& m) {
            waiter.update([&] { reports.push_back({s, p, m}); });
        });
        std::weak_ptr<FirmwareUpdater> weak = updater;
        session->setOnBootLoaderMessage([weak](const std::string& text) {
            if (const auto u = weak.lock())
                u->deliver(text);
        });
        // The short read timeout applies only during the run. Afterwards the callback is removed
        // and the timeout set back, so the session can be reused.
        session->setLinkReadTimeout(5);
        EXPECT_TRUE(updater->start(std::move(image), expected));
        EXPECT_TRUE(updater->waitFinished(120000));
        session->setOnBootLoaderMessage({});
        session->setLinkReadTimeout(150);
        return waiter.read<Report>([&] { return reports.empty() ? Report{} : reports.back(); });
    }

    ScratchFolder files_;
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> other_;
    std::unique_ptr<FwServerSim> server_;
    std::unique_ptr<FwServerListFile> list_;
    std::unique_ptr<InstrumentSim> instrument_;
};

TEST_F(FirmwareE2e, ListsAndDownloadsOverUdp) {
    ClientCalls calls(testConfig());
    const auto three = calls.list(3);
    EXPECT_TRUE(three.complete);
    // Board 3 lists the two --firmware entries, and the first must match main.bin's name, version,
    // size and MD5.
    ASSERT_EQ(three.entries.size(), 2u);
    EXPECT_EQ(three.entries[0],
              (FirmwareEntry{"main-1.2.4.bin", kVersion, 3000, *md5Hex(image_.data(), 3000)}));

    const auto five = calls.list(5);  // 300 entries in pages of 100
    EXPECT_TRUE(five.complete);
    // The list stops at 256 entries although the server offers 300, and it is still reported
    // complete.
    EXPECT_EQ(five.entries.size(), 256u);

    // Board 9 has nothing: noFirmware is set and the error text is empty.
    const auto none = calls.list(9);
    EXPECT_TRUE(none.noFirmware);
    EXPECT_EQ(none.error, L"");

    const auto result = calls.download(three.entries[0]);
    EXPECT_TRUE(result.ok) << narrow(result.error);
    EXPECT_EQ(result.image, image_);
}

TEST_F(FirmwareE2e, ServerFaultsEndInTheirTexts) {
    const auto main = entry("main-1.2.4.bin");
    // The error text for an unreachable server, built from the server's address.
    const std::wstring server = L"无法连接升级服务器（" + utf8ToWide(server_->address()) + L"）";
    struct Case {
        std::vector<std::string> faults;
        std::wstring error;  // empty: the image arrives intact
    };
    // Each row sets server faults and the expected error, empty when the image must still arrive
    // intact. Duplicated blocks, upper-case MD5 and resized blocks are tolerated, a lasting
    // inconsistency discards the image, and a quietly changed image fails the MD5 check.
    const Case cases[] = {
        {{"duplicate 100"}, L""},
        {{"upper-md5 on"}, L""},
        {{"block-bytes 500"}, L""},
        {{"inconsistent oversize 2 1"}, L""},  // once: the second attempt is clean
        {{"inconsistent oversize 2"}, L"固件数据与列表不一致，整份镜像已作废"},
        {{"inconsistent md5 1"}, L"固件数据与列表不一致，整份镜像已作废"},
        {{"change-image 2"}, L"固件数据与列表不一致，整份镜像已作废"},
        {{"change-image-quietly 2"}, L"MD5 校验失败，固件内容与列表不符"},
        {{"download-error 9 1"}, L"下载固件失败：服务器返回错误 E=9"},
        {{"inconsistent offset 1"}, L"下载固件失败（第 1 块，已下 30%）：" + server},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults.front());
        // Faults are cleared first so each row sees only its own, and each row gets a fresh
        // client.
        ASSERT_TRUE(server_->command("clear-faults"));
        for (const auto& f : c.faults)
            ASSERT_TRUE(server_->command(f));
        ClientCalls calls(testConfig());
        const auto result = calls.download(main);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.ok, c.error.empty());
        if (result.ok) {
            EXPECT_EQ(result.image, image_);
        }
    }

    ASSERT_TRUE(server_->command("clear-faults"));
    // List error 7 ends as the unreachable-server text, while list error 2 means no firmware.
    ASSERT_TRUE(server_->command("list-error 7"));
    ClientCalls calls(testConfig());
    EXPECT_EQ(calls.list(3).error, server);
    ASSERT_TRUE(server_->command("list-error 2"));
    EXPECT_TRUE(calls.list(3).noFirmware);
}

TEST_F(FirmwareE2e, TriesTheCandidatesAndRemembersTheOneThatAnswered) {
    FwServerSim silent({"--fault", "silent on"});
    ASSERT_TRUE(silent.ok());
    // The padding around the silent address checks that entries are trimmed; the silent server is
    // listed first.
    list_->rewrite({"  " + silent.address() + "\t", server_->address()});
    ClientCalls calls(testConfig());
    EXPECT_TRUE(calls.list(3).complete);
    // Returns the text from requests= onward in the simulator's status reply, or an empty string
    // if there was no reply.
    const auto requests = [&](FwServerSim& sim) {
        const auto status = sim.process().command("status", simDeadline());
        return status ? status->substr(status->find("requests=")) : std::string();
    };
    // The silent server was asked twice before the client moved on to the next candidate.
    EXPECT_EQ(requests(silent).rfind("requests=2 ", 0), 0u) << requests(silent);
    // The answering server is asked first from now on; the silent one is not asked again.
    EXPECT_TRUE(calls.list(3).complete);
    EXPECT_EQ(requests(silent).rfind("requests=2 ", 0), 0u) << requests(silent);

    // The file is read again for every request.
    list_->rewrite({silent.address()});
    // The server that answered is no longer listed, so only the silent one is tried and its
    // address is named.
    const auto failed = calls.list(3);
    EXPECT_EQ(failed.error, L"无法连接升级服务器（" + utf8ToWide(silent.address()) + L"）");
}

TEST_F(FirmwareE2e, StopEndsAnExchangeStillWaitingAndPublishesNothing) {
    FwServerSim silent({"--fault", "silent on"});
    ASSERT_TRUE(silent.ok());
    list_->rewrite({silent.address()});
    auto config = testConfig();
    // An hour-long receive timeout keeps the worker waiting, so only stop can end the exchange.
    config.timing.receiveTimeout = std::chrono::hours(1);
    Waiter waiter;
    int posted = 0;
    FirmwareServerClient client(config);
    client.start([&](std::uint32_t) { waiter.update([&] { ++posted; }); }, 1, 2);
    client.requestList(3);
    // Once the probe has reached the server, the worker waits for a reply that never comes.
    bool reached = false;
    std::string last;
    // Polls the silent server's status until its request count is no longer 0 or the deadline
    // passes; last keeps the final reply for the failure message.
    for (const auto until = simDeadline(); !reached && Clock::now() < until;) {
        const auto status = silent.process().command("status", until);
        last = status.value_or("");
        reached = status && status->rfind("OK status requests=0 ", 0) != 0;
    }
    ASSERT_TRUE(reached) << last;
    // Stopping mid-exchange must leave no result to take and must post nothing.
    client.stop();
    FirmwareListResult result;
    EXPECT_FALSE(client.takeListResult(result));
    EXPECT_EQ(waiter.read<int>([&] { return posted; }), 0);
}

TEST_F(FirmwareE2e, FlashesTheDownloadedImageByteForByte) {
    ASSERT_NO_FATAL_FAILURE(startInstrument());
    ClientCalls calls(testConfig());
    const auto download = calls.download(entry("main-1.2.4.bin"));
    ASSERT_TRUE(download.ok);
    KeptSession kept(files_.file("tty"), 200ms);
    // A full run ends in Done at 100 % with the success text, and the session then reports the new
    // version and board 3.
    EXPECT_EQ(flash(kept.session(), download.image, kVersion),
              (Report{State::Done, 100, L"升级成功"}));
    EXPECT_EQ(files_.read("flash.bin"), image_);
    EXPECT_EQ(kept.session()->firmwareVersion(), kVersion);
    EXPECT_EQ(kept.session()->boardType(), 3);
}

TEST_F(FirmwareE2e, RestartsThatDropTheLinkAreRiddenOut) {
    // Each restart drops the link, and the run must still reach Done.
    ASSERT_NO_FATAL_FAILURE(startInstrument({"--reboot-drops-link"}));
    KeptSession kept(files_.file("tty"), 100ms);
    EXPECT_EQ(flash(kept.session(), image_, kVersion), (Report{State::Done, 100, L"升级成功"}));
    EXPECT_EQ(files_.read("flash.bin"), image_);
}

TEST_F(FirmwareE2e, AnInterruptedUpdateCanBeRepeated) {
    // The boot loader drops the link at block 5. With a 500 ms ack wait and no reopening, the run
    // fails at 12 % naming block 5.
    ASSERT_NO_FATAL_FAILURE(startInstrument({"--bl-fault", "bl-drop-at block 5"}));
    FirmwareUpdater::Timing timing;
    timing.blockAckWait = 500ms;
    {
        // Nobody reopens the port this time: the run ends where the link was lost.
        KeptSession unattended(files_.file("tty"), 1h);
        EXPECT_EQ(flash(unattended.session(), image_, kVersion, timing),
                  (Report{State::Failed, 12, L"写入失败：第 5 块没等到确认"}));
    }
    // Still in its boot loader: the next run goes straight to erasing and succeeds.
    KeptSession kept(files_.file("tty"), 100ms);
    EXPECT_EQ(flash(kept.session(), image_, kVersion, timing),
              (Report{State::Done, 100, L"升级成功"}));
    EXPECT_EQ(files_.read("flash.bin"), image_);
}

TEST_F(FirmwareE2e, ALinkLostWhileWritingIsReopenedAndTheRunGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startInstrument({"--bl-fault", "bl-drop-at block 5"}));
    KeptSession kept(files_.file("tty"), 100ms);
    FirmwareUpdater::Timing timing;
    // Same fault, but the port is reopened every 100 ms and the ack wait is 1000 ms; the run
    // recovers and completes.
    timing.blockAckWait = 1000ms;
    EXPECT_EQ(flash(kept.session(), image_, kVersion, timing),
              (Report{State::Done, 100, L"升级成功"}));
    EXPECT_EQ(files_.read("flash.bin"), image_);
}

TEST_F(FirmwareE2e, AnInstrumentThatNeverComesBackFails) {
    // The instrument never returns to normal mode. A 1.5 s reboot wait bounds the run, which fails
    // at 100 % after every block was written.
    ASSERT_NO_FATAL_FAILURE(startInstrument({"--bl-fault", "bl-never-back on"}));
    KeptSession kept(files_.file("tty"), 100ms);
    FirmwareUpdater::Timing timing;
    timing.rebootWait = 1500ms;
    EXPECT_EQ(flash(kept.session(), image_, kVersion, timing),
              (Report{State::Failed, 100, L"设备没有回到正常工作模式，请重新上电确认"}));
    // Powered up again it runs the image it was given.
    ASSERT_TRUE(instrument_->command("power-cycle"));
    // After a power cycle the simulator runs version 1020400, so the image was written even though
    // the run failed.
    ASSERT_TRUE(instrument_->waitFor("NORMAL 1020400"));
}

// zivra-cli as a child process.
class FirmwareCliE2e : public FirmwareE2e {
  protected:
    // Runs zivra-cli with a deadline 60 s past the simulator deadline.
    CliProcess::Result cli(const std::vector<std::string>& args) {
        return CliProcess::run(args, simDeadline() + 60s);
    }
};

TEST_F(FirmwareCliE2e, ListsDownloadsAndFlashes) {
    if (std::string(ZIVRA_CLI_PATH).empty())
        GTEST_SKIP() << "no zivra-cli";
    ASSERT_NO_FATAL_FAILURE(startInstrument());
    const std::string md5 = *md5Hex(image_.data(), image_.size());

    auto r = cli({"fw", "list", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The first line of the tab-separated list: name, dotted version, numeric version, size and
    // MD5.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "main-1.2.4.bin\t1.2.4\t1020400\t3000\t" + md5);

    r = cli({"fw", "list", "3", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    // Entry 1 is old-1.2.3.bin, its version 1020300 shown as 1.2.3.
    EXPECT_EQ(json["entries"][1]["versionText"], "1.2.3");

    r = cli({"fw", "download", "3", "main-1.2.4.bin", "--out", files_.file("got.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files_.read("got.bin"), image_);

    // An unknown name exits with 10 and writes no output file.
    r = cli({"fw", "download", "3", "missing.bin", "--out", files_.file("x.bin")});
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_FALSE(std::filesystem::exists(files_.file("x.bin")));

    // --expect takes a dotted version here and a numeric one in the next run.
    r = cli({"flash", files_.file("tty"), files_.file("got.bin"), "--expect", "1.2.4"});
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("[  0%] 准备升级…\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[100%] 升级成功\n"), std::string::npos) << r.out;
    EXPECT_EQ(files_.read("flash.bin"), image_);

    // The same image again, expecting another version: written, then found not to have taken.
    r = cli({"flash", files_.file("tty"), files_.file("got.bin"), "--expect", "1020500"});
    // Exit 11: the flash ran, but the version read back differs from the expected one.
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_EQ(r.err, "zivra-cli: 升级未生效：设备回读 v1.2.4，目标 v1.2.5\n");

    // No expected version: done, but not confirmed.
    r = cli({"flash", files_.file("tty"), files_.file("got.bin")});
    EXPECT_EQ(r.exitCode, 9) << r.err;
}

TEST_F(FirmwareCliE2e, CtrlCCancelsAFlash) {
    if (std::string(ZIVRA_CLI_PATH).empty())
        GTEST_SKIP() << "no zivra-cli";
    ASSERT_NO_FATAL_FAILURE(startInstrument());
    // A 60000-byte image keeps the flash running after the erase, leaving time to interrupt it.
    files_.write("big.bin", testImage(60000, 3));
    CliProcess process({"flash", files_.file("tty"), files_.file("big.bin")});
    ASSERT_TRUE(instrument_->waitFor("ERASED"));
    // SIGINT is sent once the instrument reports ERASED. The CLI must exit with 130, print its
    // cancelled line, and report the interruption on stderr.
    process.signal(SIGINT);
    const auto r = process.wait(simDeadline());
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_NE(r.out.find("已取消\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "zivra-cli: interrupted\n");
}

}  // namespace
}  // namespace zivra::test
