// Failure rules of a session's identification and stop, one table each: what happens to an
// answer that comes too late, to a query that cannot be queued, to a stop that meets an open
// still at work, and to bytes a lost link left half-framed.
#include <gtest/gtest.h>

#include <thread>

#include "SessionHarness.h"
#include "link/MessageCodec.h"
#include "link/MessageFramer.h"
#include "link/StopLatch.h"

namespace zivra::test {
namespace {

using std::chrono::milliseconds;

const std::string kIdentityQuery = R"({"M":5,"P":26})";

// An identity answer that arrives once stop() has begun ends the identification as failed:
// a stopping session is never Ready and sends nothing more.
TEST(SessionFailureRules, AnIdentityAnswerAfterStopFailsTheIdentification) {
    const std::string answers[] = {
        R"({"A":3,"I":4711,"CHAMOUNT":2})",
        R"({"A":3,"I":4711})",
        R"({"A":"x"})",
    };
    for (const auto& answer : answers) {
        SessionHarness h;
        h.session->requestStartup();
        h.session->startIdentify();
        ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
        h.session->stop();
        const std::size_t writes = h.transport->writeCount();
        h.feed(answer);
        EXPECT_EQ(h.session->state(), SessionState::Failed) << answer;
        EXPECT_FALSE(h.session->isReady()) << answer;
        ASSERT_TRUE(h.session->waitStopped(10000)) << answer;
        // Neither keep-alive nor start-up burst went out for it.
        EXPECT_EQ(h.transport->writeCount(), writes) << answer;
    }
}

// The identity query is the first message of an identification; when it cannot be queued the
// identification fails at once rather than waiting out its attempts.
TEST(SessionFailureRules, AnIdentityQueryThatCannotBeQueuedFailsAtOnce) {
    struct Case {
        const char* name;
        void (*prepare)(SessionHarness&);
    };
    const Case cases[] = {
        {"queue full",
         [](SessionHarness& h) {
             // The link is open and the sender is stuck in a write: 64 messages wait.
             h.transport->setOpen(true);
             h.transport->holdWrites(true);
             ASSERT_TRUE(h.session->enqueue("jam"));
             ASSERT_TRUE(h.transport->waitForBlockedWrite(10s));
             for (std::size_t i = 0; i < 64; ++i)
                 ASSERT_TRUE(h.session->enqueue("filler"));
         }},
        {"stopping while the link opens",
         [](SessionHarness& h) {
             // The open stops the session before it returns; the query then finds the queue
             // closed for new messages.
             std::weak_ptr<DeviceSession> weak = h.session;
             std::weak_ptr<FakeTransport> transport = h.transport;
             h.session->setOpenLink([weak, transport] {
                 if (auto s = weak.lock())
                     s->stop();
                 auto t = transport.lock();
                 return t && t->open();
             });
         }},
    };
    for (const auto& c : cases) {
        SessionTiming timing = fastTiming();
        timing.identifySlices = 2000;  // a second attempt would come only after 10 s
        SessionHarness h(false, timing);
        ASSERT_NO_FATAL_FAILURE(c.prepare(h)) << c.name;
        const auto started = std::chrono::steady_clock::now();
        h.session->startIdentify();
        EXPECT_TRUE(h.waitForState(SessionState::Failed, 5s)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
        h.transport->holdWrites(false);
        for (const auto& t : h.transport->texts())
            EXPECT_NE(t, kIdentityQuery) << c.name;
    }
}

// stop() lets an open still at work finish before it closes the link, but only for its bound:
// a link is never closed under an open in progress unless that open takes longer.
TEST(SessionFailureRules, StopWaitsForAnOpenInProgressWithinItsBound) {
    struct Case {
        const char* name;
        std::uint32_t stopOpenWaitMs;
        bool releaseOpenFirst;  // the open ends before the bound
    };
    const Case cases[] = {
        {"open ends within the wait", 60000, true},
        {"open outlasts the wait", 50, false},
    };
    for (const auto& c : cases) {
        SessionTiming timing = fastTiming();
        timing.stopOpenWaitMs = c.stopOpenWaitMs;
        SessionHarness h(false, timing);
        auto inOpen = std::make_shared<StopLatch>();
        auto release = std::make_shared<StopLatch>();
        std::weak_ptr<FakeTransport> transport = h.transport;
        h.session->setOpenLink([inOpen, release, transport] {
            inOpen->set();
            release->waitFor(30000);
            auto t = transport.lock();
            return t && t->open();
        });
        h.session->startIdentify();
        ASSERT_TRUE(inOpen->waitFor(10000)) << c.name;
        h.session->stop();
        if (c.releaseOpenFirst) {
            // Not closed while the open is at work...
            EXPECT_FALSE(h.session->waitStopped(100)) << c.name;
            EXPECT_EQ(h.transport->closeCalls(), 0) << c.name;
            release->set();
            // ...and closed once it is over: the link does not stay open.
            ASSERT_TRUE(h.session->waitStopped(10000)) << c.name;
            EXPECT_EQ(h.transport->closeCalls(), 1) << c.name;
            EXPECT_FALSE(h.transport->isOpen()) << c.name;
        } else {
            // The bound runs out: the stop ends with the open still at work.
            ASSERT_TRUE(h.session->waitStopped(10000)) << c.name;
            EXPECT_EQ(h.transport->closeCalls(), 1) << c.name;
            release->set();
        }
    }
}

// A link lost in the middle of a message leaves its start in the framer; a restarted
// identification must not see the new answer behind it. (The framer gives up an unfinished
// head once a later object completes, but looks at a bounded number of candidates: a head
// with that many open braces would hide the answer.)
TEST(SessionFailureRules, RestartIdentifyStartsWithAnEmptyFramer) {
    std::string nested;
    for (int i = 0; i < MessageFramer::kMaxCandidates; ++i)
        nested += R"({"a":)";
    const std::string leftovers[] = {
        R"({"A":3,"I":)",
        R"({"D":"AAAA)",
        R"([{"M":4,"P":5)",
        nested,
    };
    for (const auto& leftover : leftovers) {
        SessionHarness h;
        h.identify(R"({"A":3,"I":1})");
        h.feed(leftover);
        h.session->onLinkState(false);
        h.transport->close();
        const std::size_t writes = h.transport->writeCount();
        ASSERT_TRUE(h.session->restartIdentify()) << leftover;
        ASSERT_TRUE(h.transport->waitUntil(
            [&](const auto& w) {
                return w.size() > writes &&
                       std::any_of(w.begin() + static_cast<long>(writes), w.end(),
                                   [](const auto& x) { return x.text == kIdentityQuery; });
            },
            10s))
            << leftover;
        h.feed(R"({"A":3,"I":4712})");
        EXPECT_TRUE(h.waitForState(SessionState::Ready)) << leftover;
        EXPECT_EQ(h.session->deviceNumber(), 4712) << leftover;
    }
}

}  // namespace
}  // namespace zivra::test
