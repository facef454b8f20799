// Send queue, sender thread (pacing, keep-alive, counting) and the stop sequence: the sender
// driven with the fake link alone, and a few through the session where its state decides.
#include <gtest/gtest.h>

#include <thread>

#include "SessionHarness.h"
#include "link/MessageCodec.h"
#include "link/SendQueue.h"
#include "link/SessionSender.h"
#include "link/StopLatch.h"

namespace zivra::test {
namespace {

using std::chrono::milliseconds;

const std::string kKeepAlive = makeKeepAlive();
const std::string kLanHello = makeLanHello();
const std::string kPause = R"({"C":1,"M":6,"P":10})";

// A sender over a fake link, with the latches of its stop sequence.
struct SenderRig {
    explicit SenderRig(bool lan = false, SessionTiming timing = fastTiming())
        : transport(std::make_shared<FakeTransport>(lan)), sender(transport, timing) {}

    // Holds the sender inside the link's send so that everything enqueued afterwards waits.
    void jam() {
        transport->holdWrites(true);
        ASSERT_TRUE(sender.enqueue("jam"));
        ASSERT_TRUE(transport->waitForBlockedWrite(10s));
    }

    // The stop sequence with the link-opening step already over.
    void stop(std::string pause = {}) {
        openDone->set();
        std::weak_ptr<FakeTransport> weak = transport;
        sender.stop(
            std::move(pause), openDone,
            [weak] {
                if (auto t = weak.lock())
                    t->close();
            },
            stopped);
    }

    std::shared_ptr<FakeTransport> transport;
    std::shared_ptr<StopLatch> openDone = std::make_shared<StopLatch>();
    std::shared_ptr<StopLatch> stopped = std::make_shared<StopLatch>();
    SessionSender sender;
};

std::vector<FakeTransport::Clock::time_point> timesOf(const FakeTransport& t,
                                                      const std::string& text) {
    std::vector<FakeTransport::Clock::time_point> at;
    for (const auto& w : t.writes()) {
        if (w.text == text)
            at.push_back(w.at);
    }
    return at;
}

TEST(SendQueue, RefusesEmptyRefusedClosedAndFull) {
    SendQueue q;
    EXPECT_FALSE(q.enqueue(""));
    for (std::size_t i = 0; i < SendQueue::kCapacity; ++i)
        ASSERT_TRUE(q.enqueue("m" + std::to_string(i)));
    EXPECT_FALSE(q.enqueue("one too many"));
    q.enqueueForced("forced");
    EXPECT_EQ(q.waiting(), SendQueue::kCapacity + 1);
    q.clear();
    EXPECT_EQ(q.waiting(), 0u);
    q.refuseNew();
    EXPECT_TRUE(q.refusingNew());
    EXPECT_FALSE(q.enqueue("after refuseNew"));
    q.enqueueForced("pause");  // the stop sequence's pause still goes in
    EXPECT_EQ(q.waiting(), 1u);

    SendQueue closed;
    closed.close();
    EXPECT_FALSE(closed.enqueue("after close"));
}

TEST(SendQueue, TakesInOrderAndIsDrainedOnlyOnceTheWriteIsDone) {
    SendQueue q;
    const auto soon = [] { return SendQueue::Clock::now() + 10s; };
    ASSERT_TRUE(q.enqueue("a"));
    ASSERT_TRUE(q.enqueue("b"));
    EXPECT_EQ(q.takeNext(soon()), "a");
    EXPECT_EQ(q.takeNext(soon()), "b");
    // Empty: nothing by the deadline, and nothing after a wake-up either.
    EXPECT_EQ(q.takeNext(SendQueue::Clock::now() + milliseconds(1)), std::nullopt);
    q.wake();
    EXPECT_EQ(q.takeNext(soon()), std::nullopt);
    // Two writes still under way: not drained until both are done.
    EXPECT_FALSE(q.waitDrained(milliseconds(1)));
    q.writeDone();
    EXPECT_FALSE(q.waitDrained(milliseconds(1)));
    q.writeDone();
    EXPECT_TRUE(q.waitDrained(milliseconds(1)));
    // Closed: nothing more is handed out, even what waits.
    ASSERT_TRUE(q.enqueue("c"));
    q.close();
    EXPECT_EQ(q.takeNext(soon()), std::nullopt);
    EXPECT_TRUE(q.waitClosed(soon()));
}

TEST(Sender, SixtyFifthMessageIsRefusedUntilOneIsTaken) {
    SenderRig rig;
    rig.transport->setOpen(true);
    rig.jam();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(rig.sender.enqueue("m" + std::to_string(i))) << i;
    EXPECT_FALSE(rig.sender.enqueue("m64"));
    rig.transport->holdWrites(false);
    // "jam" completes; the sender then takes m0 out of the queue, which frees a place.
    ASSERT_TRUE(rig.transport->waitUntil([](const auto& w) { return w.size() >= 2; }, 10s));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool accepted = false;
    while (!accepted && std::chrono::steady_clock::now() < deadline) {
        accepted = rig.sender.enqueue("m64");
        if (!accepted)
            rig.transport->waitForWrites(rig.transport->writeCount() + 1, 1s);
    }
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(
        rig.transport->waitUntil([](const auto& w) { return w.back().text == "m64"; }, 30s));
    const auto texts = rig.transport->texts();
    ASSERT_EQ(texts.size(), 66u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(texts[static_cast<std::size_t>(i) + 1], "m" + std::to_string(i));
}

TEST(Sender, PacedLinkSpacesMessagesAtLeastTwentyMilliseconds) {
    SenderRig rig;
    rig.transport->setOpen(true);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(rig.sender.enqueue("m" + std::to_string(i)));
    ASSERT_TRUE(rig.transport->waitForWrites(6, 10s));
    const auto w = rig.transport->writes();
    for (std::size_t i = 1; i < w.size(); ++i) {
        EXPECT_GE(w[i].at - w[i - 1].at, milliseconds(20))
            << "between " << w[i - 1].text << " and " << w[i].text;
    }
}

TEST(Sender, MessageQueuedJustAfterAWriteStillWaitsItsTurn) {
    SenderRig rig;
    rig.transport->setOpen(true);
    for (int i = 0; i < 5; ++i) {
        // The queue is empty when each message arrives: pacing must come from the last write.
        ASSERT_TRUE(rig.sender.enqueue("m" + std::to_string(i)));
        ASSERT_TRUE(rig.transport->waitForWrites(static_cast<std::size_t>(i) + 1, 10s));
    }
    const auto w = rig.transport->writes();
    for (std::size_t i = 1; i < w.size(); ++i)
        EXPECT_GE(w[i].at - w[i - 1].at, milliseconds(20)) << "message " << i;
}

TEST(Sender, LanLinkIsNotPaced) {
    // With a pace far longer than the wait below, the messages only arrive in time if the LAN
    // link skips pacing.
    SessionTiming timing = fastTiming();
    timing.paceMs = 600000;
    SenderRig rig(/*lan=*/true, timing);
    rig.transport->setOpen(true);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(rig.sender.enqueue("m" + std::to_string(i)));
    EXPECT_TRUE(rig.transport->waitForWrites(5, 60s));
}

TEST(Sender, ClosedTransportCountsFailuresStillPaced) {
    SenderRig rig;  // never opened
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rig.sender.enqueue("m" + std::to_string(i)));
    ASSERT_TRUE(rig.transport->waitForClosedChecks(4, 10s));
    const auto checks = rig.transport->closedChecks();
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(checks[i] - checks[i - 1], milliseconds(20)) << "message " << i;
    // Once a later message is written, the failures before it have been counted.
    rig.transport->setOpen(true);
    ASSERT_TRUE(rig.sender.enqueue("marker"));
    ASSERT_TRUE(rig.transport->waitForWrites(1, 10s));
    EXPECT_EQ(rig.sender.sentFailed(), 4);
    EXPECT_EQ(rig.transport->texts(), std::vector<std::string>{"marker"});
}

TEST(Sender, RefusedWritesAreCountedAsFailed) {
    SenderRig rig;
    rig.transport->setOpen(true);
    rig.transport->setRefuseWrites(true);
    ASSERT_TRUE(rig.sender.enqueue("a"));
    ASSERT_TRUE(rig.sender.enqueue("b"));
    ASSERT_TRUE(rig.transport->waitForWrites(2, 10s));
    rig.transport->setRefuseWrites(false);
    ASSERT_TRUE(rig.sender.enqueue("c"));
    ASSERT_TRUE(rig.sender.enqueue("d"));
    ASSERT_TRUE(rig.transport->waitForWrites(4, 10s));  // "c" is counted before "d" is taken
    EXPECT_EQ(rig.sender.sentFailed(), 2);
    EXPECT_GE(rig.sender.sentOk(), 1);
}

struct KeepAliveCase {
    const char* name;
    bool lan;
    std::vector<std::string> eachPeriod;  // what goes out every period, in order
};

TEST(KeepAlive, WrittenEveryPeriodWhileOnWithTheLanHelloFirstOnLan) {
    const KeepAliveCase cases[] = {
        {"serial", false, {kKeepAlive}},
        {"lan", true, {kLanHello, kKeepAlive}},
    };
    for (const auto& c : cases) {
        SenderRig rig(c.lan);
        rig.transport->setOpen(true);
        rig.sender.setKeepAlive(true);
        ASSERT_TRUE(rig.sender.enqueue("first"));  // the session's wake-up with its first one
        ASSERT_TRUE(rig.transport->waitUntil(
            [](const auto& w) {
                return std::count_if(w.begin(), w.end(),
                                     [](const auto& x) { return x.text == kKeepAlive; }) >= 3;
            },
            30s))
            << c.name;
        auto texts = rig.transport->texts();
        ASSERT_EQ(texts.front(), "first") << c.name;
        texts.erase(texts.begin());
        // Only whole periods, each in its order.
        const std::size_t per = c.eachPeriod.size();
        for (std::size_t i = 0; i + per <= texts.size(); i += per) {
            EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(i),
                                               texts.begin() + static_cast<long>(i + per)),
                      c.eachPeriod)
                << c.name << ", period " << i / per;
        }
        const auto at = timesOf(*rig.transport, kKeepAlive);
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], milliseconds(fastTiming().keepAliveMs))
                << c.name << ", keep-alive " << i;
        // Keep-alives go straight to the link and are not counted as queued messages.
        EXPECT_EQ(rig.sender.sentOk(), 1) << c.name;
    }
}

TEST(KeepAlive, NoneOnceSwitchedOff) {
    SenderRig rig;
    rig.transport->setOpen(true);
    rig.sender.setKeepAlive(true);
    ASSERT_TRUE(rig.sender.enqueue("first"));
    ASSERT_TRUE(rig.transport->waitUntil(
        [](const auto& w) { return !w.empty() && w.back().text == kKeepAlive; }, 10s));
    rig.sender.setKeepAlive(false);
    // A keep-alive already under way finishes before the sender takes the probe.
    ASSERT_TRUE(rig.sender.enqueue("probe"));
    ASSERT_TRUE(
        rig.transport->waitUntil([](const auto& w) { return w.back().text == "probe"; }, 10s));
    const std::size_t before = rig.transport->writeCount();
    // Two periods later nothing new may have been written.
    std::this_thread::sleep_for(milliseconds(2 * fastTiming().keepAliveMs));
    EXPECT_EQ(rig.transport->writeCount(), before);
}

TEST(Stop, PauseGoesOutLastEvenPastAFullQueue) {
    SessionTiming timing = fastTiming();
    timing.stopDrainMs = 60000;  // long enough for 65 paced messages to drain
    SenderRig rig(false, timing);
    rig.transport->setOpen(true);
    rig.jam();
    int fillers = 0;
    while (rig.sender.enqueue("filler"))
        ++fillers;
    EXPECT_EQ(fillers, 64);
    rig.stop(kPause);
    EXPECT_TRUE(rig.sender.stopping());
    EXPECT_FALSE(rig.sender.enqueue("after stop"));
    rig.transport->holdWrites(false);
    ASSERT_TRUE(rig.stopped->waitFor(60000));
    const auto texts = rig.transport->texts();
    ASSERT_EQ(texts.size(), 66u);
    EXPECT_EQ(texts.back(), kPause);
    EXPECT_EQ(rig.transport->closeCalls(), 1);
    EXPECT_FALSE(rig.transport->isOpen());
}

TEST(Stop, StopReturnsWhileAWriteHangsAndStillEnds) {
    SenderRig rig;
    rig.transport->setOpen(true);
    rig.jam();
    rig.stop(kPause);  // returns although the sender is stuck in the link
    EXPECT_FALSE(rig.sender.enqueue("x"));
    // The stop thread gives up on the drain and the sender after its bounds and still ends.
    EXPECT_TRUE(rig.stopped->waitFor(10000));
    EXPECT_EQ(rig.transport->closeCalls(), 1);
    rig.transport->holdWrites(false);
}

TEST(Stop, WaitsForALinkStillOpeningBeforeItCloses) {
    SessionTiming timing = fastTiming();
    timing.stopOpenWaitMs = 60000;
    SenderRig rig(false, timing);
    // The link-opening step is not over yet: the stop sequence must not close the link
    // under it.
    std::weak_ptr<FakeTransport> weak = rig.transport;
    rig.sender.stop(
        {}, rig.openDone, [weak] { weak.lock()->close(); }, rig.stopped);
    EXPECT_FALSE(rig.stopped->waitFor(100));
    EXPECT_EQ(rig.transport->closeCalls(), 0);
    rig.openDone->set();
    EXPECT_TRUE(rig.stopped->waitFor(10000));
    EXPECT_EQ(rig.transport->closeCalls(), 1);
}

// Through the session: whether the instrument is paused depends on the session's state.
TEST(SessionStop, ReadySessionPausesTheInstrumentAndEndsKeepAlive) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1})");
    h.session->stop();
    EXPECT_EQ(h.session->runState(), 1);
    EXPECT_FALSE(h.session->enqueue("after stop"));
    ASSERT_TRUE(h.session->waitStopped(10000));
    auto texts = h.transport->texts();
    std::erase(texts, kKeepAlive);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kPause);
    EXPECT_FALSE(h.transport->isOpen());
}

TEST(SessionStop, IdentifyingSessionQueuesNoPause) {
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

TEST(SessionStop, SecondStopStartsNoSecondSequence) {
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

TEST(SessionKeepAlive, NoneBeforeIdentificationAndNoneAfterTheLinkWentDown) {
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
                                 [](const auto& x) { return x.text == kKeepAlive; }) >= 2;
        },
        30s));
    h.session->onLinkState(false);
    h.session->enqueue("probe");
    ASSERT_TRUE(
        h.transport->waitUntil([](const auto& w) { return w.back().text == "probe"; }, 10s));
    const std::size_t before = h.transport->writeCount();
    std::this_thread::sleep_for(milliseconds(2 * h.session->timing().keepAliveMs));
    EXPECT_EQ(h.transport->writeCount(), before);
}

TEST(SessionStop, DestroyingARunningSessionJoinsItsThreads) {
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
