// Runs on the test's main thread; the session's and the updater's threads report through the
// waiter.
#include "shell/UpdaterFlashRun.h"

#include <gtest/gtest.h>

#include <vector>

#include "SessionHarness.h"
#include "ShellFakes.h"
#include "TempFolder.h"
#include "Waiter.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;

struct Rig {
    test::SessionHarness harness;
    std::shared_ptr<test::Waiter> waiter = std::make_shared<test::Waiter>();
    std::shared_ptr<std::vector<std::uint32_t>> timeouts =
        std::make_shared<std::vector<std::uint32_t>>();
    std::shared_ptr<test::RecordingPoster> poster = std::make_shared<test::RecordingPoster>();

    Rig() {
        harness.session->setReadTimeoutHook(
            [w = waiter, t = timeouts](std::uint32_t ms) { w->update([&] { t->push_back(ms); }); });
        harness.identify();
    }
    std::vector<std::uint32_t> readTimeouts() {
        return waiter->read<std::vector<std::uint32_t>>([&] { return *timeouts; });
    }
};

TEST(UpdaterFlashRun, BorrowsTheSessionForTheRunAndGivesItBack) {
    Rig rig;
    auto run = std::make_unique<UpdaterFlashRun>(rig.harness.session, rig.poster);
    EXPECT_EQ(rig.readTimeouts(), std::vector<std::uint32_t>{5});
    // Boot-loader replies go to the run now, no longer to the session's earlier hook.
    rig.harness.feed(R"({"M0":246})");
    EXPECT_TRUE(rig.harness.bootLoaderMessages().empty());

    run->release();
    run->release();
    EXPECT_EQ(rig.readTimeouts(), (std::vector<std::uint32_t>{5, 150}));
    run.reset();
    EXPECT_EQ(rig.readTimeouts(), (std::vector<std::uint32_t>{5, 150})) << "released once";
}

TEST(UpdaterFlashRun, ADroppedRunGivesTheSessionBackToo) {
    Rig rig;
    { UpdaterFlashRun run(rig.harness.session, rig.poster); }
    EXPECT_EQ(rig.readTimeouts(), (std::vector<std::uint32_t>{5, 150}));
}

TEST(UpdaterFlashRun, ReportsPostProgressAndACancelEndsTheRun) {
    Rig rig;
    test::TempFolder logs;
    FirmwareUpdater::Options options;
    options.logFolder = logs.path();
    UpdaterFlashRun run(rig.harness.session, rig.poster, options);
    ASSERT_TRUE(run.start(std::vector<std::uint8_t>(120, 7), 1020500));
    // The device never enters its boot loader here; the run waits until cancelled.
    run.cancel();
    ASSERT_TRUE(run.waitFinished(5000));
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(run.state(), FlashRun::State::Cancelled);
    EXPECT_EQ(run.message(), L"已取消");
    const auto posts = rig.poster->posts();
    ASSERT_FALSE(posts.empty());
    for (const auto& [message, wParam] : posts) {
        EXPECT_EQ(message, AppMessage::FwProgress);
        EXPECT_EQ(wParam, 0);
    }
}

TEST(UpdaterFlashRun, OnlyDeviceSessionsCanFlash) {
    UpdaterFlashRunFactory factory(std::make_shared<test::RecordingPoster>());
    test::FakeSession fake(DeviceKey{L"usb", L"A"});
    EXPECT_EQ(factory.create(fake), nullptr);
}

}  // namespace
}  // namespace zivra
