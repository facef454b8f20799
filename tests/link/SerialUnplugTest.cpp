// The instrument unplugged a hundred times in one run, each time in the middle of a frame: the
// session must fail at once, come back through restartIdentify, and leave no thread or file
// descriptor behind. Prints the worst time from the drop to the session's failure (no limit is
// asserted; expected well under 500 ms).

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "SimulatedInstrument.h"

namespace zivra::test {
namespace {

constexpr int kUnplugs = 100;

TEST_F(SimulatedInstrumentTest, AHundredUnplugsMidFrameEachFailTheSessionAndServeRestoresIt) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--fps", "50", "--verbose"}));
    const int fdsBefore = openFdCount();
    const int threadsBefore = threadCount();

    ASSERT_NO_FATAL_FAILURE(startSession());
    ASSERT_TRUE(events_.waitForChange(SessionState::Ready, 1)) << sim_->history();

    using Ms = std::chrono::duration<double, std::milli>;
    Ms worst{0};
    Ms total{0};
    for (int i = 1; i <= kUnplugs; ++i) {
        SCOPED_TRACE("unplug " + std::to_string(i));
        // The last message of the channel burst reached the instrument, so nothing of this
        // connection waits in the queue to reach the next one ahead of its identity query (the
        // application restarts after seconds, when the queue has long run dry); and a frame
        // follows, so the cut lands in one (drop writes half of a frame, then closes).
        ASSERT_TRUE(sim_->waitForPrefix(R"(RECV {"M":5,"P":4})", e2eDeadline())) << sim_->history();
        ASSERT_TRUE(events_.waitForFrames(events_.frames())) << sim_->history();

        const auto dropped = Clock::now();
        ASSERT_TRUE(sim_->sendCommand("drop"));
        const auto failedAt = events_.waitForChange(SessionState::Failed, i);
        ASSERT_TRUE(failedAt) << sim_->history();
        const Ms latency = *failedAt - dropped;
        worst = std::max(worst, latency);
        total += latency;
        ASSERT_TRUE(sim_->waitForPrefix("OK drop", e2eDeadline())) << sim_->history();
        ASSERT_EQ(session_->state(), SessionState::Failed);

        ASSERT_EQ(sim_->command("serve", e2eDeadline()), "OK serve") << sim_->history();
        ASSERT_TRUE(session_->restartIdentify());
        ASSERT_TRUE(events_.waitForChange(SessionState::Ready, i + 1u)) << sim_->history();
    }
    std::printf("[ UNPLUG   ] %d unplugs: worst drop-to-Failed %.1f ms, mean %.1f ms\n", kUnplugs,
                worst.count(), total.count() / kUnplugs);
    ::testing::Test::RecordProperty("worst_unplug_ms", static_cast<int>(worst.count() + 0.5));

    const auto stats = session_->statistics();
    EXPECT_GE(stats.frames, kUnplugs);
    stopSession();

    // Every reader and identification worker is joined; the detached stop threads end right
    // after letting go of the session. Bounded look until the count settles.
    const auto until = e2eDeadline();
    while (threadCount() > threadsBefore && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LE(threadCount(), threadsBefore);
    EXPECT_EQ(openFdCount(), fdsBefore);
}

}  // namespace
}  // namespace zivra::test
