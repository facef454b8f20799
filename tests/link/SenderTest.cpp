// Send queue, sender thread (pacing, keep-alive, counting) and the stop sequence.
#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "link/SendQueue.h"

namespace zivra::test {
namespace {

using std::chrono::milliseconds;

const std::string kKeepAlive = R"({"M":253})";
const std::string kPause = R"({"C":1,"M":6,"P":10})";

// Holds the sender inside the transport's send so that everything enqueued afterwards waits.
void jamSender(SessionHarness& h) {
    h.transport->holdWrites(true);
    ASSERT_TRUE(h.session->enqueue("jam"));
    ASSERT_TRUE(h.transport->waitForBlockedWrite(10s));
}

TEST(SendQueue, RefusesEmptyClosedAndFull) {
    SendQueue q;
    std::atomic<bool> sendClosed{false};
    EXPECT_FALSE(q.enqueue("", sendClosed));
    for (std::size_t i = 0; i < SendQueue::kCapacity; ++i)
        ASSERT_TRUE(q.enqueue("m" + std::to_string(i), sendClosed));
    EXPECT_FALSE(q.enqueue("one too many", sendClosed));
    q.enqueueForced("forced");
    EXPECT_EQ(q.waiting(), SendQueue::kCapacity + 1);
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.fifo.clear();
    }
    sendClosed = true;
    EXPECT_FALSE(q.enqueue("after sendClosed", sendClosed));
    sendClosed = false;
    q.close();
    EXPECT_FALSE(q.enqueue("after close", sendClosed));
}

TEST(Sender, SixtyFifthMessageIsRefusedUntilOneIsTaken) {
    SessionHarness h;
    h.transport->setOpen(true);
    jamSender(h);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(h.session->enqueue("m" + std::to_string(i))) << i;
    EXPECT_FALSE(h.session->enqueue("m64"));
    h.transport->holdWrites(false);
    // "jam" completes; the sender then takes m0 out of the queue, which frees a place.
    ASSERT_TRUE(h.transport->waitUntil([](const auto& w) { return w.size() >= 2; }, 10s));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool accepted = false;
    while (!accepted && std::chrono::steady_clock::now() < deadline) {
        accepted = h.session->enqueue("m64");
        if (!accepted)
            h.transport->waitForWrites(h.transport->writeCount() + 1, 1s);
    }
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(h.transport->waitUntil([](const auto& w) { return w.back().text == "m64"; }, 30s));
    const auto texts = h.transport->texts();
    ASSERT_EQ(texts.size(), 66u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(texts[static_cast<std::size_t>(i) + 1], "m" + std::to_string(i));
}

TEST(Sender, PacedLinkSpacesMessagesAtLeastTwentyMilliseconds) {
    SessionHarness h;
    h.transport->setOpen(true);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(h.session->enqueue("m" + std::to_string(i)));
    ASSERT_TRUE(h.transport->waitForWrites(6, 10s));
    const auto w = h.transport->writes();
    for (std::size_t i = 1; i < w.size(); ++i) {
        EXPECT_GE(w[i].at - w[i - 1].at, milliseconds(20))
            << "between " << w[i - 1].text << " and " << w[i].text;
    }
}

TEST(Sender, MessageQueuedJustAfterAWriteStillWaitsItsTurn) {
    SessionHarness h;
    h.transport->setOpen(true);
    for (int i = 0; i < 5; ++i) {
        // The queue is empty when each message arrives: pacing must come from the last write.
        ASSERT_TRUE(h.session->enqueue("m" + std::to_string(i)));
        ASSERT_TRUE(h.transport->waitForWrites(static_cast<std::size_t>(i) + 1, 10s));
    }
    const auto w = h.transport->writes();
    for (std::size_t i = 1; i < w.size(); ++i)
        EXPECT_GE(w[i].at - w[i - 1].at, milliseconds(20)) << "message " << i;
}

TEST(Sender, LanLinkIsNotPaced) {
    // With a pace far longer than the wait below, the messages only arrive in time if the LAN
    // link skips pacing.
    SessionTiming timing = fastTiming();
    timing.paceMs = 600000;
    SessionHarness h(/*lan=*/true, timing);
    h.transport->setOpen(true);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.session->enqueue("m" + std::to_string(i)));
    EXPECT_TRUE(h.transport->waitForWrites(5, 60s));
}

TEST(Sender, ClosedTransportCountsFailuresStillPaced) {
    SessionHarness h;  // never opened
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(h.session->enqueue("m" + std::to_string(i)));
    ASSERT_TRUE(h.transport->waitForClosedChecks(4, 10s));
    const auto checks = h.transport->closedChecks();
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(checks[i] - checks[i - 1], milliseconds(20)) << "message " << i;
    // Once a later message is written, the failures before it have been counted.
    h.transport->setOpen(true);
    ASSERT_TRUE(h.session->enqueue("marker"));
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    const auto stats = h.session->statistics();
    EXPECT_EQ(stats.sentFailed, 4);
    EXPECT_EQ(h.transport->texts(), std::vector<std::string>{"marker"});
}

TEST(Sender, RefusedWritesAreCountedAsFailed) {
    SessionHarness h;
    h.transport->setOpen(true);
    h.transport->setRefuseWrites(true);
    ASSERT_TRUE(h.session->enqueue("a"));
    ASSERT_TRUE(h.session->enqueue("b"));
    ASSERT_TRUE(h.transport->waitForWrites(2, 10s));
    h.transport->setRefuseWrites(false);
    ASSERT_TRUE(h.session->enqueue("c"));
    ASSERT_TRUE(h.session->enqueue("d"));
    ASSERT_TRUE(h.transport->waitForWrites(4, 10s));  // "c" is counted before "d" is taken
    const auto stats = h.session->statistics();
    EXPECT_EQ(stats.sentFailed, 2);
    EXPECT_GE(stats.sentOk, 1);
}

TEST(KeepAlive, ReadySessionWritesOneEveryPeriodAndNoneBefore) {
    SessionHarness h;
    h.session->startIdentify();
    // Identification takes several query periods here; no keep-alive may go out meanwhile.
    ASSERT_TRUE(h.transport->waitForWrites(3, 10s));
    for (const auto& t : h.transport->texts())
        EXPECT_NE(t, kKeepAlive);

    h.feed(R"({"A":3,"I":1})");
    ASSERT_TRUE(h.waitForState(SessionState::Ready));
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) {
            return std::count_if(w.begin(), w.end(),
                                 [](const auto& x) { return x.text == kKeepAlive; }) >= 4;
        },
        30s));
    std::vector<FakeTransport::Clock::time_point> at;
    for (const auto& w : h.transport->writes()) {
        if (w.text == kKeepAlive)
            at.push_back(w.at);
    }
    // The first is queued on identification; the periodic ones follow at least a period apart.
    const milliseconds period(h.session->timing().keepAliveMs);
    for (std::size_t i = 2; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], period) << "keep-alive " << i;
    // Keep-alives go straight to the link and are not counted as queued messages.
    EXPECT_LT(h.session->statistics().sentOk, static_cast<std::int64_t>(h.transport->writeCount()));
}

TEST(KeepAlive, StopsWhenTheLinkGoesDown) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1})");
    h.session->onLinkState(false);
    // A keep-alive already under way finishes before the sender takes the probe.
    h.session->enqueue("probe");
    ASSERT_TRUE(
        h.transport->waitUntil([](const auto& w) { return w.back().text == "probe"; }, 10s));
    const std::size_t before = h.transport->writeCount();
    // Two periods later nothing new may have been written.
    std::this_thread::sleep_for(milliseconds(2 * h.session->timing().keepAliveMs));
    EXPECT_EQ(h.transport->writeCount(), before);
}

TEST(Stop, ReadySessionPausesTheInstrumentEvenWithAFullQueue) {
    SessionTiming timing = fastTiming();
    timing.stopDrainMs = 60000;  // long enough for 65 paced messages to drain
    SessionHarness h(false, timing);
    h.identify(R"({"A":3,"I":1})");
    jamSender(h);
    int fillers = 0;
    while (h.session->enqueue("filler"))
        ++fillers;
    EXPECT_GT(fillers, 0);  // the start-up burst may still hold some places
    h.session->stop();
    EXPECT_EQ(h.session->runState(), 1);
    EXPECT_FALSE(h.session->enqueue("after stop"));
    h.transport->holdWrites(false);
    ASSERT_TRUE(h.session->waitStopped(60000));
    auto texts = h.transport->texts();
    std::erase(texts, kKeepAlive);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kPause);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("filler")), fillers);
    EXPECT_EQ(h.transport->closeCalls(), 1);
}

TEST(Stop, PauseIsWrittenWhenTheQueueCanDrain) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1})");
    h.session->stop();
    ASSERT_TRUE(h.session->waitStopped(10000));
    const auto texts = h.transport->texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kPause);
    EXPECT_FALSE(h.transport->isOpen());
}

TEST(Stop, IdentifyingSessionQueuesNoPause) {
    SessionHarness h;
    h.session->startIdentify();
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    h.session->stop();
    ASSERT_TRUE(h.session->waitStopped(10000));
    for (const auto& t : h.transport->texts())
        EXPECT_NE(t, kPause);
    EXPECT_EQ(h.session->state(), SessionState::Identifying);  // stop does not change the state
    EXPECT_EQ(h.session->runState(), 0);
}

TEST(Stop, SecondStopStartsNoSecondSequence) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1})");
    h.session->stop();
    h.session->stop();
    ASSERT_TRUE(h.session->waitStopped(10000));
    h.session->stop();
    EXPECT_EQ(h.transport->closeCalls(), 1);
    const auto texts = h.transport->texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kPause), 1);
}

TEST(Stop, StopReturnsWhileAWriteHangs) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1})");
    jamSender(h);
    h.session->stop();  // returns although the sender is stuck in the link
    EXPECT_FALSE(h.session->enqueue("x"));
    // The stop thread gives up on the drain and the sender after its bounds and still ends.
    EXPECT_TRUE(h.session->waitStopped(10000));
    EXPECT_EQ(h.transport->closeCalls(), 1);
    h.transport->holdWrites(false);
}

TEST(Stop, DestroyingARunningSessionJoinsItsThreads) {
    auto transport = std::make_shared<FakeTransport>();
    std::weak_ptr<DeviceSession> weak;
    {
        auto session =
            std::make_shared<DeviceSession>(DeviceKey{L"usb", L"x"}, transport, fastTiming());
        session->setOpenLink([transport] { return transport->open(); });
        weak = session;
        session->startIdentify();
        ASSERT_TRUE(transport->waitForWrites(1, 10s));
        session->stop();
        ASSERT_TRUE(session->waitStopped(10000));
    }
    // The identification worker may still be finishing its last slice and holds a reference.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace zivra::test
