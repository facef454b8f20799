// The flashing procedure against a fake instrument with a boot loader: states, percentages,
// messages on the wire, acknowledgements, time limits, cancelling, the verdict and the log.
#include <gtest/gtest.h>

#include <algorithm>

#include "UpdaterRig.h"
#include "common/Base64.h"

namespace zivra::test {
namespace {

using State = FirmwareUpdater::State;

// Boot-loader traffic among what the session wrote: switch, identity, erase, blocks, finish.
std::vector<std::string> bootLoaderTraffic(const std::vector<std::string>& written) {
    // Keeps each message whose text contains "M":24 (so 244, 245 and 246 all match) plus the exact
    // switch command; identity queries and other traffic are dropped.
    std::vector<std::string> out;
    for (const auto& t : written) {
        if (t.find("\"M\":24") != std::string::npos || t == R"({"C":10,"M":6,"P":10})")
            out.push_back(t);
    }
    return out;
}

std::vector<std::wstring> texts(const std::vector<Report>& reports) {
    std::vector<std::wstring> out;
    for (const auto& r : reports)
        out.push_back(r.message);
    return out;
}

TEST(FirmwareUpdater, FlashesFromNormalModeAndConfirmsTheVersion) {
    UpdaterRig rig;
    rig.connect({});
    rig.makeUpdater();
    // 61 bytes make one full 60-byte block and a one-byte second block.
    const auto image = testImage(61);
    ASSERT_TRUE(rig.updater_->start(image, 1020400));
    EXPECT_EQ(rig.waitForEnd(), (Report{State::Done, 100, L"升级成功"}));
    EXPECT_EQ(rig.device_->flash(), image);
    EXPECT_EQ(rig.device_->finishes(), 1);

    // Writing reports 0 before block 0, 98 after it (60 of 61 bytes is 98.4%, truncated) and 100
    // after block 1.
    const std::vector<Report> expected = {
        {State::Preparing, 0, L"准备升级…"},
        {State::Preparing, 0, L"正在连接设备…"},
        {State::Preparing, 0, L"正在读取板型…"},
        {State::EnteringBootLoader, 0, L"正在切换到 BootLoader…"},
        {State::Erasing, 0, L"正在擦除 Flash…"},
        {State::Writing, 0, L"正在写入固件…"},
        {State::Writing, 98, L"正在写入固件…"},
        {State::Writing, 100, L"正在写入固件…"},
        {State::Finishing, 100, L"写入完成，正在收尾…"},
        {State::WaitingReboot, 100, L"等待设备重启…"},
        {State::Done, 100, L"升级成功"},
    };
    EXPECT_EQ(rig.reports(), expected);

    // 60 bytes encode to 80 base64 characters (60 / 3 × 4); CK is the plain sum of the block's
    // bytes.
    const std::string first = base64Encode(image.data(), 60);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 60; ++i)
        sum += image[i];
    // Expected order: switch command, erase (M 246), block 0 and block 1 with P as the block
    // index, then the finishing message (M 244).
    const std::vector<std::string> wire = {
        R"({"C":10,"M":6,"P":10})",
        R"({"M":246})",
        R"({"C":")" + first + R"(","CK":)" + std::to_string(sum) + R"(,"M":245,"P":0})",
        R"({"C":")" + base64Encode(image.data() + 60, 1) + R"(","CK":)" +
            std::to_string(image[60]) + R"(,"M":245,"P":1})",
        R"({"M":244})",
    };
    EXPECT_EQ(bootLoaderTraffic(rig.written()), wire);
    EXPECT_EQ(first.size(), 80u);
    // The session now holds the version the device reported after it came back.
    EXPECT_EQ(rig.harness_.session->firmwareVersion(), 1020400);
}

TEST(FirmwareUpdater, ADeviceInItsBootLoaderGoesStraightToErasing) {
    UpdaterRig rig;
    rig.connect({.inBootLoader = true}, kBootLoaderIdentity);
    rig.makeUpdater();
    const auto image = testImage(600);  // ten full blocks
    ASSERT_TRUE(rig.updater_->start(image, 1020400));
    EXPECT_EQ(rig.waitForEnd().state, State::Done);
    EXPECT_EQ(rig.device_->flash(), image);
    EXPECT_EQ(rig.device_->blocksReceived(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    const auto all = texts(rig.reports());
    const auto read = std::find(all.begin(), all.end(), L"正在读取板型…");
    ASSERT_NE(read, all.end());
    // The step right after reading the board type is erasing, and the switch command is never
    // written.
    EXPECT_EQ(*(read + 1), L"正在擦除 Flash…");
    for (const auto& t : rig.written())
        EXPECT_NE(t, R"({"C":10,"M":6,"P":10})");

    // Each percentage once, rising.
    std::vector<int> writing;
    for (const auto& r : rig.reports()) {
        if (r.state == State::Writing)
            writing.push_back(r.progress);
    }
    // With ten equal blocks each block adds 10%, starting from 0 before block 0.
    EXPECT_EQ(writing, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST(FirmwareUpdater, StaleAndNegativeAcknowledgementsDoNotCount) {
    UpdaterRig rig;
    // Block 2 is refused once, block 4's first acknowledgement is lost, and every
    // acknowledgement is preceded by the previous block's.
    rig.connect({.nakOnce = {2}, .loseAckOnce = {4}, .staleAcks = true});
    rig.makeUpdater();
    // 360 bytes make six 60-byte blocks, 0 to 5.
    const auto image = testImage(360);
    ASSERT_TRUE(rig.updater_->start(image, 1020400));
    EXPECT_EQ(rig.waitForEnd().state, State::Done);
    EXPECT_EQ(rig.device_->flash(), image);
    // Block 2 is sent again after its refusal and block 4 after its lost acknowledgement, while
    // stale acknowledgements cause no extra send; that makes the two retries in the log.
    EXPECT_EQ(rig.device_->blocksReceived(), (std::vector<int>{0, 1, 2, 2, 3, 4, 4, 5}));
    const auto log = rig.logLines();
    // Six blocks fit in one window, so there is one window line plus the total line.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("blocks=0-5 write_avg_us=")) << log[0];
    EXPECT_TRUE(log[0].ends_with(" retries=2")) << log[0];
    EXPECT_TRUE(log[1].starts_with("total blocks=6 write_avg_us=")) << log[1];
}

TEST(FirmwareUpdater, EndsWithTheFailureOfTheStepThatFailed) {
    // Only the step that is meant to fail gets a short time limit: a step the device answers
    // has one it never reaches, so a slow machine cannot turn a late answer into a re-send and
    // change the counts below.
    using std::chrono::milliseconds;
    constexpr milliseconds kShort{50};
    constexpr milliseconds kNeverReached{10000};
    struct Case {
        const char* why;
        FakeBootLoader::Settings device;
        std::string identity;
        milliseconds eraseAckWait;
        milliseconds blockAckWait;
        int blockTries;
        Report end;
        std::size_t erases;  // erase commands written
        std::vector<int> blocksWritten;
    };
    // The erase that reports failure ends with the same message as the silent one: both use up all
    // 10 tries. 330 bytes make five full blocks and a 30-byte block 5; 72 is 240 of 330 bytes
    // (blocks 0-3, 72.7% truncated).
    const Case cases[] = {
        {"never enters its boot loader",
         {.switchIgnored = true},
         kNormalIdentity,
         kNeverReached,
         kNeverReached,
         10,
         {State::Failed, 0, L"设备没有进入 BootLoader"},
         0,
         {}},
        {"erase unanswered",
         {.inBootLoader = true, .eraseSilent = true},
         kBootLoaderIdentity,
         kShort,
         kNeverReached,
         10,
         {State::Failed, 0, L"擦除失败：10 次都没等到应答"},
         10,
         {}},
        {"erase reported failed",
         {.inBootLoader = true, .eraseFails = true},
         kBootLoaderIdentity,
         kShort,
         kNeverReached,
         10,
         {State::Failed, 0, L"擦除失败：10 次都没等到应答"},
         10,
         {}},
        // Blocks 0-2 share block 3's time limit; it must stay long enough for their answers,
        // so block 3 is tried only twice to keep the row short.
        {"block 3 never acknowledged",
         {.inBootLoader = true, .neverAck = {3}},
         kBootLoaderIdentity,
         kNeverReached,
         milliseconds(1000),
         2,
         {State::Failed, 72, L"写入失败：第 3 块没等到确认"},
         1,
         {0, 1, 2, 3, 3}},
        {"does not come back",
         {.inBootLoader = true, .comesBack = false},
         kBootLoaderIdentity,
         kNeverReached,
         kNeverReached,
         10,
         {State::Failed, 100, L"设备没有回到正常工作模式，请重新上电确认"},
         1,
         {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UpdaterRig row;  // each row needs its own session and device
        row.connect(c.device, c.identity);
        auto timing = UpdaterRig::quickTiming();
        // The switch wait is cut to 300 ms so the row whose device never switches fails quickly;
        // the other limits come from the row.
        timing.bootLoaderWait = milliseconds(300);
        timing.eraseAckWait = c.eraseAckWait;
        timing.blockAckWait = c.blockAckWait;
        timing.blockTries = c.blockTries;
        row.makeUpdater(timing);
        ASSERT_TRUE(row.updater_->start(testImage(330), 1020400));
        EXPECT_EQ(row.waitForEnd(), c.end);
        const auto wire = row.written();
        // Counts exact erase messages, so each retried erase counts once.
        EXPECT_EQ(std::count(wire.begin(), wire.end(), R"({"M":246})"),
                  static_cast<long>(c.erases));
        EXPECT_EQ(row.device_->blocksReceived(), c.blocksWritten);
    }
}

TEST(FirmwareUpdater, JudgesTheVersionTheDeviceComesBackWith) {
    struct Case {
        int deviceVersion;  // -1: reports none
        int expected;       // -1: unknown
        Report end;
    };
    // A mismatch fails; an unknown target (-1) or a device that reports no version still ends
    // Done, but with a message that the version could not be checked.
    const Case cases[] = {
        {1020400, 1020400, {State::Done, 100, L"升级成功"}},
        {1020300, 1020400, {State::Failed, 100, L"升级未生效：设备回读 v1.2.3，目标 v1.2.4"}},
        {1020300, -1, {State::Done, 100, L"升级完成，目标版本未知，无法核对（设备回读 v1.2.3）"}},
        {-1, 1020400, {State::Done, 100, L"升级完成，设备未上报版本，无法确认"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceVersion);
        UpdaterRig row;
        row.connect({.inBootLoader = true, .versionAfter = c.deviceVersion}, kBootLoaderIdentity);
        row.makeUpdater();
        ASSERT_TRUE(row.updater_->start(testImage(100), c.expected));
        EXPECT_EQ(row.waitForEnd(), c.end);
    }
}

TEST(FirmwareUpdater, CancelWhileWritingReportsTheProgressAfterTheLog) {
    UpdaterRig rig;
    rig.connect({.inBootLoader = true, .neverAck = {5}}, kBootLoaderIdentity);
    rig.makeUpdater();
    ASSERT_TRUE(rig.updater_->start(testImage(600), 1020400));
    // 50 is 300 of 600 bytes, blocks 0-4; block 5 never gets an acknowledgement, so the cancel
    // lands while the updater waits for one.
    ASSERT_TRUE(rig.waiter_.waitFor(
        [&] { return !rig.reports_.empty() && rig.reports_.back().progress == 50; },
        std::chrono::seconds(10)));
    rig.updater_->cancel();
    // 60 is 360 of 600 bytes, blocks 0-5, matching the window the log reports.
    EXPECT_EQ(rig.waitForEnd(), (Report{State::Cancelled, 60, L"已取消"}));
    const auto log = rig.logLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("blocks=0-5 ")) << log[0];
    EXPECT_TRUE(log[1].starts_with("total blocks=6 ")) << log[1];
}

TEST(FirmwareUpdater, CancelIsSeenInEveryWait) {
    struct Case {
        const char* why;
        FakeBootLoader::Settings device;
        std::string identity;
        State waitingIn;
    };
    const Case cases[] = {
        {"entering the boot loader",
         {.switchIgnored = true},
         kNormalIdentity,
         State::EnteringBootLoader},
        {"erasing",
         {.inBootLoader = true, .eraseSilent = true},
         kBootLoaderIdentity,
         State::Erasing},
        {"waiting for the reboot",
         {.inBootLoader = true, .comesBack = false},
         kBootLoaderIdentity,
         State::WaitingReboot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UpdaterRig row;
        row.connect(c.device, c.identity);
        auto timing = UpdaterRig::quickTiming();
        // Every wait that is tested gets 60 s, so within the test's time only the cancel can end
        // it.
        timing.bootLoaderWait = timing.eraseAckWait = timing.rebootWait = std::chrono::seconds(60);
        row.makeUpdater(timing);
        ASSERT_TRUE(row.updater_->start(testImage(60), 1020400));
        // Cancel is sent only once the updater has reported the state whose wait is being tested.
        ASSERT_TRUE(row.waiter_.waitFor(
            [&] { return !row.reports_.empty() && row.reports_.back().state == c.waitingIn; },
            std::chrono::seconds(10)));
        row.updater_->cancel();
        const Report end = row.waitForEnd();
        EXPECT_EQ(end.state, State::Cancelled);
        EXPECT_EQ(end.message, L"已取消");
    }
}

TEST(FirmwareUpdater, RefusesImagesItMustNotSend) {
    UpdaterRig rig;
    rig.connect({});
    rig.makeUpdater();
    // An empty image is refused at once with state Failed.
    EXPECT_FALSE(rig.updater_->start({}, 1));
    EXPECT_EQ(rig.updater_->state(), State::Failed);
    EXPECT_EQ(rig.updater_->message(), L"固件文件为空，未发送任何报文");
    // 1048577 is one byte over 1 MiB.
    EXPECT_FALSE(rig.updater_->start(std::vector<std::uint8_t>(1048577, 1), 1));
    EXPECT_EQ(rig.updater_->message(), L"固件超过 1 MB，可能选错了文件，未发送任何报文");
    EXPECT_FALSE(rig.updater_->isRunning());
    EXPECT_TRUE(bootLoaderTraffic(rig.written()).empty());

    // 1 MiB exactly is taken; a second start while it runs is refused.
    ASSERT_TRUE(rig.updater_->start(std::vector<std::uint8_t>(1048576, 1), 1));
    // The second start returns false without disturbing the first run, which the cancel then ends.
    EXPECT_FALSE(rig.updater_->start(testImage(10), 1));
    rig.updater_->cancel();
    EXPECT_EQ(rig.waitForEnd().state, State::Cancelled);
}

TEST(FirmwareUpdater, ASessionThatNeverBecomesReadyFails) {
    UpdaterRig rig;
    // Never identified: the session stays Created.
    auto timing = UpdaterRig::quickTiming();
    // No connect() is done, so the session never becomes ready and the 200 ms session wait is what
    // ends the run.
    timing.sessionWait = std::chrono::milliseconds(200);
    rig.makeUpdater(timing);
    ASSERT_TRUE(rig.updater_->start(testImage(10), 1));
    EXPECT_EQ(rig.waitForEnd(), (Report{State::Failed, 0, L"设备未连接：会话没有打开"}));
}

TEST(FirmwareUpdater, ARefusedSwitchCommandFails) {
    UpdaterRig rig;
    rig.connect({});
    rig.makeUpdater();
    // With the session stopped, the switch command, the first message sent from normal mode,
    // cannot be sent.
    rig.harness_.session->stop();  // no more messages are accepted
    ASSERT_TRUE(rig.updater_->start(testImage(10), 1));
    EXPECT_EQ(rig.waitForEnd(), (Report{State::Failed, 0, L"发送切换 BootLoader 命令失败"}));
}

TEST(FirmwareUpdater, AFullWindowOf200BlocksIsLoggedOnItsOwn) {
    UpdaterRig rig;
    rig.connect({.inBootLoader = true}, kBootLoaderIdentity);
    rig.makeUpdater();
    // 250 × 60 − 30 = 14970 bytes: 249 full blocks plus a 30-byte block 249, 250 blocks in all, so
    // blocks 0-199 fill one window and blocks 200-249 make a second.
    ASSERT_TRUE(rig.updater_->start(testImage(250 * 60 - 30), 1020400));
    EXPECT_EQ(rig.waitForEnd().state, State::Done);
    const auto log = rig.logLines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].starts_with("blocks=0-199 write_avg_us=")) << log[0];
    EXPECT_TRUE(log[0].ends_with(" retries=0")) << log[0];
    EXPECT_TRUE(log[1].starts_with("blocks=200-249 write_avg_us=")) << log[1];
    EXPECT_TRUE(log[2].starts_with("total blocks=250 write_avg_us=")) << log[2];
    EXPECT_NE(log[2].find(" elapsed_ms="), std::string::npos) << log[2];
}

TEST(FirmwareUpdater, StartsAgainAfterAnEnd) {
    UpdaterRig rig;
    // With block 0 never acknowledged and a single try, the first run fails at block 0.
    rig.connect({.inBootLoader = true, .neverAck = {0}}, kBootLoaderIdentity);
    auto timing = rig.quickTiming();
    // One try with a limit the second run's answered block never reaches under load.
    timing.blockTries = 1;
    timing.blockAckWait = std::chrono::milliseconds(2000);
    rig.makeUpdater(timing);
    ASSERT_TRUE(rig.updater_->start(testImage(60), 1020400));
    EXPECT_EQ(rig.waitForEnd().state, State::Failed);
    // The old fake is destroyed before its replacement, which acknowledges everything, is built on
    // the same transport and session; the same updater is then started again after its Failed end.
    rig.device_.reset();
    rig.device_ = std::make_unique<FakeBootLoader>(rig.harness_.transport, rig.harness_.session,
                                                   FakeBootLoader::Settings{.inBootLoader = true});
    ASSERT_TRUE(rig.updater_->start(testImage(60), 1020400));
    EXPECT_EQ(rig.waitForEnd(), (Report{State::Done, 100, L"升级成功"}));
}

// Replies left from an earlier run (here an erase and a block 0 acknowledgement that came in
// after it ended) are no answers to the next run's steps.
TEST(FirmwareUpdater, RepliesLeftFromAnEarlierRunAcknowledgeNothing) {
    UpdaterRig rig;
    rig.connect({.inBootLoader = true, .neverAck = {0}}, kBootLoaderIdentity);
    auto timing = rig.quickTiming();
    timing.blockTries = 1;
    timing.blockAckWait = std::chrono::milliseconds(300);
    rig.makeUpdater(timing);
    ASSERT_TRUE(rig.updater_->start(testImage(60), 1020400));
    const Report first = rig.waitForEnd();
    ASSERT_EQ(first.state, State::Failed);
    // Both replies arrive after the first run ended; if the next run took them as answers to its
    // erase and block 0, it would not end the same way as the first run.
    rig.updater_->deliver(R"({"M0":246,"C":0})");
    rig.updater_->deliver(R"({"M0":245,"P":0,"C":0})");
    ASSERT_TRUE(rig.updater_->start(testImage(60), 1020400));
    // The same step fails again: block 0 was never acknowledged by the device.
    EXPECT_EQ(rig.waitForEnd(), first);
}

}  // namespace
}  // namespace zivra::test
