// The bounded waits of zivra-cli against a DeviceSession over a fake link: what completes the
// information, frame counting, time-out, failure, lost link and interruption.
#include "cli/SessionWaiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "SessionHarness.h"

namespace zivra::test {
namespace {

using Outcome = SessionWaiter::Outcome;
using Stage = SessionWaiter::Stage;
using Clock = SessionWaiter::Clock;

// kLong bounds both the waits under test and the waits on their futures, so a hung waiter fails
// the test after twenty seconds instead of blocking the suite.
constexpr auto kLong = std::chrono::seconds(20);  // never reached by a passing test

const std::string kIdentity =
    R"({"A":3,"B":105,"CHAMOUNT":2,"CHECKONLINE":true,"I":4711,"M":4,"N":"Scope","P":26})";

// Builds a data chunk of 1200 equal samples; with two channels announced, the frame test below
// expects these to split into 600 samples per channel.
std::string frameChunk(std::uint16_t code) {
    return dataChunk(std::vector<std::uint16_t>(1200, code));
}

// The harness's own callbacks are replaced by the waiter's, so these steps do not use them.
class SessionWaiterTest : public ::testing::Test {
  protected:
    // Follows the order the session needs: startIdentify, then requestStartup, then the identity
    // answer. The answer is fed only after the first query write has been seen, so it never
    // arrives before the session has asked.
    void startAndIdentify() {
        h.session->startIdentify();
        h.session->requestStartup();
        ASSERT_TRUE(h.transport->waitForWrites(1, 10s)) << "no identity query";
        h.feed(kIdentity);
    }

    // Supplies the rest of the information for a two-channel session: channel announcements
    // through the harness, then a sample interval. Tests that call this expect waitForInfo to
    // finish Done afterwards.
    void announceEverything() {
        h.announceChannels({1, 1});
        h.feed(R"({"C":500,"M":4,"P":4})");
    }

    SessionHarness h;
};

TEST_F(SessionWaiterTest, InfoIsCompleteOnlyWhenEveryPartIsKnown) {
    SessionWaiter waiter(h.session);
    EXPECT_EQ(waiter.infoStage(), Stage::Identifying);
    // The wait runs on another thread so that the stage can be checked between feeds. Each stage
    // advances only when its whole part is known.
    auto result =
        std::async(std::launch::async, [&] { return waiter.waitForInfo(Clock::now() + kLong); });

    startAndIdentify();
    EXPECT_EQ(waiter.infoStage(), Stage::Channels);
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    EXPECT_EQ(waiter.infoStage(), Stage::Channels) << "one of two channel types";
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":1})");
    EXPECT_EQ(waiter.infoStage(), Stage::Ranges);
    // Both channels' details arrive, yet the stage stays at Ranges until each channel has an
    // applied range.
    h.feed(R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048})");
    h.feed(R"({"M":4,"P":36,"S":1,"VAcc":500,"Zero":2048})");
    EXPECT_EQ(waiter.infoStage(), Stage::Ranges);
    h.feed(R"({"M":4,"P":5,"S":1,"VDIVV":50})");
    EXPECT_EQ(waiter.infoStage(), Stage::Ranges) << "CH1 has not reported its range";
    // Not in the range table: not applied, so it does not count.
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":300})");
    EXPECT_EQ(waiter.infoStage(), Stage::Ranges);
    // 1000 is accepted, so CH0 now has a range too and the stage moves on.
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":1000})");
    EXPECT_EQ(waiter.infoStage(), Stage::SampleInterval);
    h.feed(R"({"C":-1,"M":4,"P":4})");
    EXPECT_EQ(waiter.infoStage(), Stage::SampleInterval) << "a negative interval is ignored";
    h.feed(R"({"C":500,"M":4,"P":4})");
    // With the interval known the stage reaches Done, which is what releases the waiting thread.
    EXPECT_EQ(waiter.infoStage(), Stage::Done);

    ASSERT_EQ(result.wait_for(kLong), std::future_status::ready);
    // The third field is true here; in the tests below it is false only when identification never
    // succeeded.
    EXPECT_EQ(result.get(), (SessionWaiter::Result{Outcome::Done, Stage::Done, true}));
    // VDIVV 50 on channel 1 is expected to select range index 2, and C 500 to read back as a 5.0
    // microsecond interval.
    EXPECT_EQ(h.session->rangeIndex(1), 2);
    EXPECT_DOUBLE_EQ(h.session->sampleIntervalUs(), 5.0);
}

// Channel 0's first range arrives before any channel type and is dropped. With only channel 0
// active, it alone needs a range, so the stage stays at Ranges until that range is sent again.
TEST_F(SessionWaiterTest, ARangeBeforeTheChannelListDoesNotCount) {
    SessionWaiter waiter(h.session);
    startAndIdentify();
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":1000})");  // no channels yet: not applied
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":6})");  // one active channel
    h.feed(R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048})");
    h.feed(R"({"C":500,"M":4,"P":4})");
    EXPECT_EQ(waiter.infoStage(), Stage::Ranges);
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":1000})");
    EXPECT_EQ(waiter.infoStage(), Stage::Done);
}

// Only one of two channel types has arrived, so the wait must run to its deadline and report the
// stage it stalled at.
TEST_F(SessionWaiterTest, TimesOutNamingWhatIsMissing) {
    SessionWaiter waiter(h.session);
    startAndIdentify();
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    const auto start = Clock::now();
    const auto result = waiter.waitForInfo(start + 120ms);
    // The elapsed time shows that the waiter does not give up before the deadline.
    EXPECT_GE(Clock::now() - start, 120ms);
    EXPECT_EQ(result, (SessionWaiter::Result{Outcome::TimedOut, Stage::Channels, true}));
    EXPECT_STREQ(SessionWaiter::stageText(result.stage), "the channel list");
}

TEST_F(SessionWaiterTest, DeadlineInThePastStillLooksOnce) {
    SessionWaiter waiter(h.session);
    startAndIdentify();
    announceEverything();
    // A deadline that has already passed still gets one check of the session; everything is known,
    // so the result is Done rather than TimedOut.
    const auto result = waiter.waitForInfo(Clock::now() - 1s);
    EXPECT_EQ(result.outcome, Outcome::Done);
}

TEST_F(SessionWaiterTest, SilentInstrumentFailsBeforeTheDeadline) {
    SessionWaiter waiter(h.session);
    h.session->startIdentify();
    // No identity answer is fed. The expected Failed after four writes shows that the session
    // stops after its fourth query, long before the twenty-second deadline.
    const auto result = waiter.waitForInfo(Clock::now() + kLong);
    EXPECT_EQ(result, (SessionWaiter::Result{Outcome::Failed, Stage::Identifying, false}));
    EXPECT_EQ(h.transport->writeCount(), 4u) << "four identity queries";
}

TEST_F(SessionWaiterTest, WrongFirstAnswerFails) {
    SessionWaiter waiter(h.session);
    auto result =
        std::async(std::launch::async, [&] { return waiter.waitForInfo(Clock::now() + kLong); });
    h.session->startIdentify();
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    // A data chunk instead of the identity answer makes identification fail, and the waiter
    // reports that at once rather than at the deadline.
    h.feed(frameChunk(2048));
    ASSERT_EQ(result.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(result.get(), (SessionWaiter::Result{Outcome::Failed, Stage::Identifying, false}));
}

TEST_F(SessionWaiterTest, LinkRefusedToOpenFails) {
    // The transport refuses to open, so no query is written and the wait fails without ever having
    // been ready.
    h.transport->setOpenResult(false);
    SessionWaiter waiter(h.session);
    h.session->startIdentify();
    const auto result = waiter.waitForInfo(Clock::now() + kLong);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_FALSE(result.wasReady);
    EXPECT_EQ(h.transport->writeCount(), 0u);
}

TEST_F(SessionWaiterTest, LinkLostAfterReadyIsAFailureThatWasReady) {
    SessionWaiter waiter(h.session);
    auto result =
        std::async(std::launch::async, [&] { return waiter.waitForInfo(Clock::now() + kLong); });
    startAndIdentify();
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    // Losing the link after identification ends the wait as Failed. The expected stage is
    // Identifying again, while wasReady keeps the fact that identification had succeeded.
    h.session->onLinkState(false);
    ASSERT_EQ(result.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(result.get(), (SessionWaiter::Result{Outcome::Failed, Stage::Identifying, true}));
}

TEST_F(SessionWaiterTest, InterruptionEndsTheWait) {
    // The hook is read on the waiting thread while this thread sets the flag, so the flag is
    // atomic.
    std::atomic<bool> interrupted{false};
    SessionWaiter waiter(h.session, [&] { return interrupted.load(); });
    startAndIdentify();
    auto result =
        std::async(std::launch::async, [&] { return waiter.waitForInfo(Clock::now() + kLong); });
    // Setting the flag after the wait has begun must end it well before kLong.
    interrupted = true;
    ASSERT_EQ(result.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(result.get().outcome, Outcome::Interrupted);
}

// The interruption hook is polled once per look at the session, on the waiting thread; using
// it to feed the next frame makes the frame count exact without a second thread.
TEST_F(SessionWaiterTest, FramesAreCountedFromTheCallAndTheOneInProgressIsSkipped) {
    // fed counts the chunks the hook has sent. Keeping feeding false during waitForInfo stops the
    // hook from feeding frames before the counted wait.
    int fed = 0;
    bool feeding = false;
    SessionWaiter waiter(h.session, [&] {
        if (feeding) {
            // Each call sends a chunk and then the end marker, so each hook call ends exactly one
            // frame; the first call ends the frame begun before the wait.
            h.feed(frameChunk(static_cast<std::uint16_t>(2000 + fed)));
            h.feed(R"({"D":""})");
            ++fed;
        }
        return false;
    });
    startAndIdentify();
    announceEverything();
    ASSERT_EQ(waiter.waitForInfo(Clock::now() + kLong).outcome, Outcome::Done);

    // A frame's first half arrives before the wait begins: that frame must not count.
    h.feed(frameChunk(100));
    // before is taken after the half frame, so the difference below counts all four ended frames,
    // the skipped one included.
    const std::int64_t before = h.session->statistics().frames;
    feeding = true;
    const auto result = waiter.waitForFrames(3, Clock::now() + kLong);
    feeding = false;
    EXPECT_EQ(result, (SessionWaiter::Result{Outcome::Done, Stage::Done, true}));
    EXPECT_EQ(fed, 4) << "three frames after the one in progress";
    EXPECT_EQ(h.session->statistics().frames - before, 4);
    const auto channels = h.session->channelSnapshot();
    ASSERT_EQ(channels.size(), 2u);
    // The snapshot is expected to hold 600 samples per channel: a 1200-sample chunk shared between
    // two channels.
    EXPECT_EQ(channels[0].samples.size(), 600u);
    EXPECT_EQ(channels[1].samples.size(), 600u);
}

TEST_F(SessionWaiterTest, FramesTimeOutWhenNoFrameEnds) {
    SessionWaiter waiter(h.session);
    startAndIdentify();
    announceEverything();
    // Without an end marker no frame ends, so even a single frame times out at Stage::Frames.
    h.feed(frameChunk(100));  // data but no end marker
    const auto start = Clock::now();
    const auto result = waiter.waitForFrames(1, start + 100ms);
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(result, (SessionWaiter::Result{Outcome::TimedOut, Stage::Frames, true}));
}

TEST_F(SessionWaiterTest, InRollingModeEveryUpdateCountsAsAFrame) {
    int fed = 0;
    bool feeding = false;
    SessionWaiter waiter(h.session, [&] {
        if (feeding) {
            // Only chunks are fed and no end markers; in rolling mode each chunk is one update.
            h.feed(frameChunk(static_cast<std::uint16_t>(2000 + fed)));
            ++fed;
        }
        return false;
    });
    startAndIdentify();
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":1})");
    // The bCst and S fields fed here are what this test relies on to put the session in rolling
    // mode, which continuous() confirms below.
    h.feed(R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048,"bCst":true})");
    h.feed(R"({"M":4,"P":36,"S":1,"VAcc":500,"Zero":2048,"bCst":true})");
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":1000})");
    h.feed(R"({"M":4,"P":5,"S":1,"VDIVV":1000})");
    h.feed(R"({"C":500,"M":4,"P":4,"S":true})");
    ASSERT_EQ(waiter.waitForInfo(Clock::now() + kLong).outcome, Outcome::Done);
    ASSERT_TRUE(h.session->continuous());

    feeding = true;
    const auto result = waiter.waitForFrames(2, Clock::now() + kLong);
    feeding = false;
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(fed, 3) << "two updates after the one in progress";
    EXPECT_EQ(h.session->statistics().frames, 0) << "no frame ends in rolling mode";
}

TEST_F(SessionWaiterTest, LinkLostWhileWaitingForFramesFails) {
    SessionWaiter waiter(h.session);
    startAndIdentify();
    announceEverything();
    auto result = std::async(std::launch::async,
                             [&] { return waiter.waitForFrames(5, Clock::now() + kLong); });
    // Losing the link while frames are awaited fails at Stage::Frames and still counts as ready.
    h.session->onLinkState(false);
    ASSERT_EQ(result.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(result.get(), (SessionWaiter::Result{Outcome::Failed, Stage::Frames, true}));
}

}  // namespace
}  // namespace zivra::test
