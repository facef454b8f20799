// Identification, dispatch of reports and the bursts of a DeviceSession over a fake link.
#include "link/DeviceSession.h"

#include <gtest/gtest.h>

#include "SessionHarness.h"

namespace zivra::test {
namespace {

// The identity query: it opens the written texts on identification and is repeated while the
// instrument stays silent.
const std::string kIdentityQuery = R"({"M":5,"P":26})";

std::vector<std::string> textsAfter(const FakeTransport& t, const std::string& marker) {
    auto all = t.texts();
    // Only the first occurrence of the marker counts; if it was never written the result is empty.
    auto it = std::find(all.begin(), all.end(), marker);
    if (it == all.end())
        return {};
    return {it + 1, all.end()};
}

// Everything the sender wrote except keep-alives, which interleave with their own clock.
std::vector<std::string> withoutKeepAlives(std::vector<std::string> texts) {
    // The vector is taken by value, so the caller's list keeps its keep-alives.
    std::erase(texts, std::string(R"({"M":253})"));
    std::erase(texts, std::string(R"({"M":251})"));
    return texts;
}

// The last write that is not a keep-alive is text. Keep-alives run on their own clock and may
// follow the awaited write before the waiter looks.
bool lastMessageIs(const std::vector<FakeTransport::Write>& writes, const std::string& text) {
    // Walks backwards past keep-alives; with nothing but keep-alives, or no writes at all, the
    // answer is false.
    for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
        if (it->text != R"({"M":253})" && it->text != R"({"M":251})")
            return it->text == text;
    }
    return false;
}

TEST(DeviceSessionIdentify, ReadyStoresTheIdentityAndSendsTheStartupBurstInOrder) {
    SessionHarness h;
    // The harness's default identity is what the checks below read back: device 4711, board type
    // 3, version 105, two channels and the name "Scope".
    h.identify();
    EXPECT_EQ(h.session->deviceNumber(), 4711);
    EXPECT_EQ(h.session->boardType(), 3);
    EXPECT_EQ(h.session->firmwareVersion(), 105);
    EXPECT_EQ(h.session->channelCount(), 2);
    EXPECT_TRUE(h.session->checkOnline());
    EXPECT_EQ(h.session->name(), L"Scope");

    // Both per-channel queries and both per-channel settings appear once for each of the two
    // announced channels; compare the identity without a channel count further down, whose burst
    // has none of them.
    const std::vector<std::string> expected = {
        kIdentityQuery,
        R"({"M":5,"P":27,"S":0})",
        R"({"M":5,"P":27,"S":1})",
        R"({"C":1,"M":6,"P":15,"S":0})",
        R"({"C":1,"M":6,"P":15,"S":1})",
        R"({"C":0,"M":6,"P":23,"S":0})",
        R"({"C":600,"M":6,"P":31})",
        R"({"C":300,"M":6,"P":25})",
        R"({"C":0,"M":6,"P":10})",
    };
    // The sender writes on its own thread, so the test waits until the last burst text is the
    // newest non-keep-alive write before reading them all.
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, R"({"C":0,"M":6,"P":10})"); }, 10s));
    const auto texts = h.transport->texts();
    // The first keep-alive is queued on identification, ahead of the burst.
    ASSERT_GE(texts.size(), 2u);
    // texts[0] is the identity query, so the keep-alive lands between it and the burst.
    EXPECT_EQ(texts[1], R"({"M":253})");
    EXPECT_EQ(withoutKeepAlives(texts), expected);
}

TEST(DeviceSessionIdentify, ChannelBurstFollowsACompleteSetOfChannelTypes) {
    SessionHarness h;
    h.identify();
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    // With two channels announced, one type report is not a complete set, so no channels become
    // active.
    EXPECT_EQ(h.session->activeChannelCount(), 0);  // incomplete: no burst yet
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":1})");
    EXPECT_EQ(h.session->activeChannelCount(), 2);
    // One pair of queries per channel in channel order, then a single query that does not name a
    // channel.
    const std::vector<std::string> burst = {
        R"({"M":5,"P":36,"S":0})", R"({"M":5,"P":5,"S":0})", R"({"M":5,"P":36,"S":1})",
        R"({"M":5,"P":5,"S":1})",  R"({"M":5,"P":4})",
    };
    ASSERT_TRUE(h.transport->waitUntil(
        [&](const auto& w) { return lastMessageIs(w, R"({"M":5,"P":4})"); }, 10s));
    // textsAfter cuts off everything up to the end of the start-up burst, leaving only the channel
    // burst.
    EXPECT_EQ(withoutKeepAlives(textsAfter(*h.transport, R"({"C":0,"M":6,"P":10})")), burst);

    // A repeated, unchanged announcement sends no second burst.
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":1})");
    // The marker is queued after the repeated announcement; once it is written, any second burst
    // queued before it would already be in the list.
    h.session->enqueue("marker");
    ASSERT_TRUE(
        h.transport->waitUntil([](const auto& w) { return lastMessageIs(w, "marker"); }, 10s));
    EXPECT_EQ(withoutKeepAlives(textsAfter(*h.transport, R"({"M":5,"P":4})")),
              std::vector<std::string>{"marker"});
}

TEST(DeviceSessionIdentify, IdentityWithoutChannelCountSendsOnlyTheGeneralSettings) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":7})");
    // Without a channel count the count is zero, and without "B" and "N" the version reads -1 and
    // the name is empty.
    EXPECT_EQ(h.session->channelCount(), 0);
    EXPECT_EQ(h.session->firmwareVersion(), -1);
    EXPECT_EQ(h.session->name(), L"");
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, R"({"C":0,"M":6,"P":10})"); }, 10s));
    // The start-up burst keeps only its general settings; the per-channel queries and settings are
    // left out.
    EXPECT_EQ(withoutKeepAlives(h.transport->texts()),
              (std::vector<std::string>{kIdentityQuery, R"({"C":0,"M":6,"P":23,"S":0})",
                                        R"({"C":600,"M":6,"P":31})", R"({"C":300,"M":6,"P":25})",
                                        R"({"C":0,"M":6,"P":10})"}));
}

TEST(DeviceSessionIdentify, StartupBurstWaitsForTheRequestAndIsSentOnce) {
    SessionHarness h;
    h.session->startIdentify();
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    h.feed(R"({"A":3,"I":7,"CHAMOUNT":1})");
    ASSERT_TRUE(h.waitForState(SessionState::Ready));
    // The second request must not queue the burst again.
    h.session->requestStartup();
    h.session->requestStartup();
    h.session->enqueue("marker");
    ASSERT_TRUE(
        h.transport->waitUntil([](const auto& w) { return lastMessageIs(w, "marker"); }, 10s));
    const auto texts = withoutKeepAlives(h.transport->texts());
    // Each kind of message is counted once: the last general setting and the first per-channel
    // query.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(R"({"C":0,"M":6,"P":10})")), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(R"({"M":5,"P":27,"S":0})")), 1);
}

TEST(DeviceSessionIdentify, SilentInstrumentGetsFourQueriesThenFails) {
    SessionHarness h;
    const auto start = FakeTransport::Clock::now();
    h.session->startIdentify();
    ASSERT_TRUE(h.waitForState(SessionState::Failed));
    const auto failedAt = FakeTransport::Clock::now();
    const auto writes = h.transport->writes();
    // Exactly four writes: keep-alives only start on identification, which never happens here.
    ASSERT_EQ(writes.size(), 4u);
    // Query k is queued no earlier than k periods after the start; the sender only adds delay.
    const auto period = std::chrono::milliseconds(h.session->timing().identifySliceMs *
                                                  h.session->timing().identifySlices);
    for (std::size_t k = 0; k < writes.size(); ++k) {
        EXPECT_EQ(writes[k].text, kIdentityQuery);
        EXPECT_GE(writes[k].at - start, static_cast<long>(k) * period) << "query " << k;
    }
    // Failure comes only after the fourth query has had its full period to be answered.
    EXPECT_GE(failedAt - start, 4 * period);
    // The single state change is the move to Failed.
    EXPECT_EQ(h.stateCalls(), 1);
}

TEST(DeviceSessionIdentify, NonIdentityFirstMessageFails) {
    struct Case {
        const char* fed;
        const char* dispatched;
    };
    // In each case the first message is not an identity, and lastText must hold what was
    // dispatched. For the array, that is the object the framer took out of it; a non-integer "A"
    // is not accepted as an identity.
    const Case cases[] = {
        {R"({"D":"AAAA"})", R"({"D":"AAAA"})"},
        {R"({"M":4,"P":10,"C":0})", R"({"M":4,"P":10,"C":0})"},
        {"{garbage}", "{garbage}"},
        {R"({"A":1.5,"I":2})", R"({"A":1.5,"I":2})"},
        {R"([{"A":1}])", R"({"A":1})"},
    };
    for (const auto& c : cases) {
        SessionHarness h;
        h.session->startIdentify();
        ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
        h.feed(c.fed);
        EXPECT_TRUE(h.waitForState(SessionState::Failed)) << c.fed;
        EXPECT_EQ(h.session->lastText(), c.dispatched) << c.fed;
    }
}

TEST(DeviceSessionIdentify, BeaconsAndBootLoaderTrafficDoNotDisturbIdentification) {
    SessionHarness h;
    h.session->startIdentify();
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    h.feed(R"({"M":252,"I":4711})");
    h.feed(R"({"M0":245,"R":1})");
    // Neither the beacon nor the boot-loader text ends identification or touches lastText.
    EXPECT_EQ(h.session->state(), SessionState::Identifying);
    EXPECT_EQ(h.session->lastText(), "");
    // Only the boot-loader text goes to the boot-loader handler.
    EXPECT_EQ(h.bootLoaderMessages(), std::vector<std::string>{R"({"M0":245,"R":1})"});
    // An identity with no channel count still completes identification.
    h.feed(R"({"A":6,"I":4711})");
    EXPECT_TRUE(h.waitForState(SessionState::Ready));
}

TEST(DeviceSessionIdentify, LinkThatDoesNotOpenFailsAtOnce) {
    SessionHarness h;
    h.transport->setOpenResult(false);
    h.session->startIdentify();
    ASSERT_TRUE(h.waitForState(SessionState::Failed));
    // A link that does not open is not retried and is never written to.
    EXPECT_EQ(h.transport->writeCount(), 0u);
    EXPECT_EQ(h.transport->openCalls(), 1);
}

TEST(DeviceSessionIdentify, NoOpenLinkInstalledFails) {
    auto transport = std::make_shared<FakeTransport>();
    auto session =
        std::make_shared<DeviceSession>(DeviceKey{L"usb", L"x"}, transport, fastTiming());
    // Shared with the callback, which may still run on the worker after the wait is over.
    auto w = std::make_shared<Waiter>();
    session->setOnStateChanged([w](DeviceSession&) { w->update([] {}); });
    session->startIdentify();
    EXPECT_TRUE(w->waitFor([&] { return session->state() == SessionState::Failed; }, 10s));
    // The worker is stopped and awaited before the session and transport leave scope.
    session->stop();
    EXPECT_TRUE(session->waitStopped(5000));
}

TEST(DeviceSessionIdentify, StartIdentifyOnlyFromCreated) {
    SessionHarness h;
    h.identify();
    // Once Ready, a second start is ignored: the state stays Ready and the link is not opened
    // again.
    h.session->startIdentify();
    EXPECT_EQ(h.session->state(), SessionState::Ready);
    EXPECT_EQ(h.transport->openCalls(), 1);
}

TEST(DeviceSessionLan, SendsLanHelloBeforeTheFirstKeepAlive) {
    SessionHarness h(/*lan=*/true);
    h.identify();
    ASSERT_TRUE(h.transport->waitForWrites(3, 10s));
    const auto texts = h.transport->texts();
    // On a LAN link the extra hello takes the keep-alive's slot at texts[1], and the keep-alive
    // follows at texts[2].
    EXPECT_EQ(texts[1], R"({"M":251})");
    EXPECT_EQ(texts[2], R"({"M":253})");
}

TEST(DeviceSessionLastText, RecordsEverythingButBeaconsAndBootLoaderTraffic) {
    SessionHarness h;
    h.identify();
    struct Step {
        std::string fed;
        std::string expected;
    };
    // Each step gives the lastText expected after it. Beacons and the boot-loader texts "M0":246
    // leave the previous value, while "M0":200, unparsable text, a chunk and an object taken out
    // of an array are recorded.
    const Step steps[] = {
        {R"({"M":4,"P":10,"C":1})", R"({"M":4,"P":10,"C":1})"},
        {R"({"M":252,"I":1})", R"({"M":4,"P":10,"C":1})"},
        {R"({"M0":246})", R"({"M":4,"P":10,"C":1})"},
        {R"({"M0":246,"M":252})", R"({"M":4,"P":10,"C":1})"},  // a beacon first
        {R"({"M0":200})", R"({"M0":200})"},
        {R"({not json})", R"({not json})"},
        {R"({"D":"AAAA"})", R"({"D":"AAAA"})"},
        {R"([{"M":4}])", R"({"M":4})"},  // the framer takes the object out of the array
    };
    for (const auto& s : steps) {
        h.feed(s.fed);
        EXPECT_EQ(h.session->lastText(), s.expected) << "after " << s.fed;
    }
    // Only the bare "M0":246 reaches the boot-loader handler; the text that also carries the
    // beacon's "M" does not.
    EXPECT_EQ(h.bootLoaderMessages(), std::vector<std::string>{R"({"M0":246})"});
}

TEST(DeviceSessionReports, RunStateAndSampleInterval) {
    SessionHarness h;
    h.identify();
    const int before = h.stateCalls();
    h.feed(R"({"M":4,"P":10,"C":1})");
    EXPECT_EQ(h.session->runState(), 1);
    h.feed(R"({"M":4,"P":10,"C":-1})");
    // A negative run state is ignored, and the earlier value stays.
    EXPECT_EQ(h.session->runState(), 1);
    h.feed(R"({"M":4,"P":4,"C":2000,"S":true})");
    // The expectations tie "C" to C / 100 microseconds per sample, 2000 giving 20.0, and the time
    // per division to 50 samples, 50 × 20 = 1000.
    EXPECT_DOUBLE_EQ(h.session->sampleIntervalUs(), 20.0);
    EXPECT_DOUBLE_EQ(h.session->timePerDivUs(), 1000.0);
    EXPECT_TRUE(h.session->continuous());
    h.feed(R"({"M":4,"P":4,"C":50,"S":1})");  // "S" not boolean: interval only
    // 50 gives 0.5 microseconds, and continuous mode keeps its last boolean value.
    EXPECT_DOUBLE_EQ(h.session->sampleIntervalUs(), 0.5);
    EXPECT_TRUE(h.session->continuous());
    h.feed(R"({"M":4,"P":4,"C":-5,"S":false})");  // ignored entirely
    h.feed(R"({"M":4,"P":4,"S":false})");
    EXPECT_DOUBLE_EQ(h.session->sampleIntervalUs(), 0.5);
    EXPECT_TRUE(h.session->continuous());
    h.feed(R"({"M":5,"P":10,"C":0})");  // not a report
    h.feed(R"({"M":4,"P":99,"C":0})");  // unknown parameter
    EXPECT_EQ(h.session->runState(), 1);
    // The non-report, the unknown parameter and the ignored interval reports notify no one; the
    // three notifications come from the earlier reports.
    EXPECT_EQ(h.stateCalls() - before, 3);
}

TEST(DeviceSessionReports, ASampleIntervalOfZeroIsAReportLikeAnyOther) {
    struct Case {
        const char* fed;
        bool known;
    };
    // Zero counts as a known interval; a negative or missing "C" leaves the interval unknown.
    const Case cases[] = {
        {R"({"M":4,"P":4,"C":0})", true},
        {R"({"M":4,"P":4,"C":250})", true},
        {R"({"M":4,"P":4,"C":-1})", false},
        {R"({"M":4,"P":4})", false},
    };
    for (const auto& c : cases) {
        SessionHarness h;
        h.identify();
        EXPECT_FALSE(h.session->sampleIntervalKnown()) << c.fed;
        h.feed(c.fed);
        EXPECT_EQ(h.session->sampleIntervalKnown(), c.known) << c.fed;
    }
}

TEST(DeviceSessionIdentify, AnInstrumentWithMoreChannelsThanSupportedIsRefusedSayingWhy) {
    struct Case {
        int channels;
        SessionState state;
        std::string reason;
    };
    // 16 channels is the highest count accepted; above it identification fails, and failureReason
    // gives the announced count and the limit.
    const Case cases[] = {
        {16, SessionState::Ready, ""},
        {17, SessionState::Failed, "announces 17 channels; at most 16 are supported"},
        {1000, SessionState::Failed, "announces 1000 channels; at most 16 are supported"},
    };
    for (const auto& c : cases) {
        SessionHarness h;
        h.session->startIdentify();
        ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
        h.feed(R"({"A":3,"I":1,"CHAMOUNT":)" + std::to_string(c.channels) + "}");
        EXPECT_TRUE(h.waitForState(c.state)) << c.channels;
        EXPECT_EQ(h.session->failureReason(), c.reason) << c.channels;
    }
}

// Texts that begin like a chunk ({"D":"...) and end like one ("}) but carry other members are
// what their other members make them, in every state.
TEST(DeviceSessionDispatch, OnlyARealChunkTakesTheChunkShortcut) {
    struct Case {
        const char* name;
        std::string fed;
        bool bootLoader;
        bool identifies;  // while identifying
    };
    // Each text starts with a "D" member but also carries the members that mark a beacon, a
    // boot-loader reply or an identity.
    const Case cases[] = {
        {"beacon", R"({"D":"x","M":252,"N":"beacon"})", false, false},
        {"boot-loader reply", R"({"D":"x","M0":244,"T":"y"})", true, false},
        {"identity answer", R"({"D":"x","A":3,"I":4711,"N":"Scope"})", false, true},
    };
    for (const auto& c : cases) {
        // While identifying: a beacon or boot-loader reply leaves it going, an identity answer
        // completes it.
        SessionHarness identifying;
        identifying.session->startIdentify();
        ASSERT_TRUE(identifying.transport->waitForWrites(1, 10s));
        identifying.feed(c.fed);
        if (c.identifies) {
            // The leading "D" does not hide the identity: identification completes and takes the
            // device number from it.
            EXPECT_TRUE(identifying.waitForState(SessionState::Ready)) << c.name;
            EXPECT_EQ(identifying.session->deviceNumber(), 4711) << c.name;
        } else {
            EXPECT_EQ(identifying.session->state(), SessionState::Identifying) << c.name;
        }
        // Only the boot-loader reply reaches the boot-loader handler, in the identifying session
        // as well as the ready one.
        EXPECT_EQ(identifying.bootLoaderMessages().size(), c.bootLoader ? 1u : 0u) << c.name;

        // Identified: a beacon or boot-loader reply leaves lastText alone and is no chunk; any
        // other object with a text "D" is a chunk, here a malformed one.
        SessionHarness ready;
        ready.identify();
        // A known text is put in lastText first, so the check below can tell whether the fed text
        // replaced it.
        ready.feed(R"({"M":4,"P":10,"C":1})");
        ready.feed(c.fed);
        EXPECT_EQ(ready.session->lastText(),
                  c.identifies ? c.fed : std::string(R"({"M":4,"P":10,"C":1})"))
            << c.name;
        EXPECT_EQ(ready.session->statistics().badChunks, c.identifies ? 1 : 0) << c.name;
    }
}

TEST(DeviceSessionReports, ChannelRangeAppliesTableValuesAndCountsAbnormalOnes) {
    struct Case {
        const char* report;
        std::int32_t range0;
        std::int32_t abnormal;
    };
    // range0 is channel 0's range index after the report, starting from 6. Channel 1's report
    // leaves it at 6, so 500000 shows only as no change. An unknown value, or a bad channel with
    // or without a value, adds one abnormal; a missing or non-integer value on a valid channel
    // changes nothing.
    const Case cases[] = {
        {R"({"M":4,"P":5,"S":0,"VDIVV":200})", 4, 0},
        {R"({"M":4,"P":5,"S":1,"VDIVV":500000})", 6, 0},
        {R"({"M":4,"P":5,"S":0,"VDIVV":300})", 6, 1},    // not in the table
        {R"({"M":4,"P":5,"S":2,"VDIVV":1000})", 6, 1},   // no channel 2
        {R"({"M":4,"P":5,"S":-1,"VDIVV":1000})", 6, 1},  // negative channel
        {R"({"M":4,"P":5,"VDIVV":1000})", 6, 1},         // no channel at all
        {R"({"M":4,"P":5,"S":0})", 6, 0},                // no value: nothing
        {R"({"M":4,"P":5,"S":0,"VDIVV":"200"})", 6, 0},  // not an integer: nothing
        {R"({"M":4,"P":5,"S":0,"VDIVV":200.0})", 6, 0},
        {R"({"M":4,"P":5,"S":5,"VDIVV":"200"})", 6, 1},  // bad channel counts regardless
    };
    for (const auto& c : cases) {
        SessionHarness h;
        h.identify();
        h.announceChannels({1, 1});
        const std::int32_t abnormalBefore = h.session->abnormalCount();
        h.feed(c.report);
        EXPECT_EQ(h.session->rangeIndex(0), c.range0) << c.report;
        EXPECT_EQ(h.session->abnormalCount() - abnormalBefore, c.abnormal) << c.report;
    }
}

TEST(DeviceSessionReports, RangeReportBeforeChannelsExistIsAbnormal) {
    SessionHarness h;
    h.identify();
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":1000})");
    // Before any channel type report, a range report for channel 0 counts as abnormal and the
    // index stays at 6.
    EXPECT_EQ(h.session->abnormalCount(), 1);
    EXPECT_EQ(h.session->rangeIndex(0), 6);
}

TEST(DeviceSessionReports, IdentityReportInReadyUpdatesVersionAndName) {
    SessionHarness h;
    h.identify();
    const int before = h.stateCalls();
    // Without the report wrapper the identity fields are not applied and no one is notified.
    h.feed(R"({"A":9,"B":200,"I":1,"N":"Other"})");  // no "M":4,"P":26: only lastText
    EXPECT_EQ(h.session->boardType(), 3);
    EXPECT_EQ(h.session->name(), L"Scope");
    EXPECT_EQ(h.stateCalls(), before);

    h.feed(R"({"M":4,"P":26,"A":3,"B":105,"I":4711,"N":"Scope"})");  // nothing differs
    // A report equal to the stored identity sends no notification.
    EXPECT_EQ(h.stateCalls(), before);
    h.feed(R"({"M":4,"P":26,"A":6,"B":105,"I":4711})");
    EXPECT_EQ(h.session->boardType(), 6);
    // The board type changes with one notification, and a missing name keeps the old one.
    EXPECT_EQ(h.session->name(), L"Scope");  // an empty name does not replace it
    EXPECT_EQ(h.stateCalls(), before + 1);
    h.feed(R"({"M":4,"P":26,"A":6,"B":106,"I":99,"N":"Renamed"})");
    EXPECT_EQ(h.session->firmwareVersion(), 106);
    // Version and name are taken, but "I" does not replace the device number from identification.
    EXPECT_EQ(h.session->deviceNumber(), 4711);  // the device number is the identity's own
    EXPECT_EQ(h.session->name(), L"Renamed");
    EXPECT_EQ(h.stateCalls(), before + 2);
}

TEST(DeviceSessionReports, AbsurdChannelNumbersAreIgnored) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1,"CHAMOUNT":2})");
    // A channel index far beyond the announced count, a negative index and a negative type each
    // leave no active channel and call onData never.
    h.feed(R"({"M":4,"P":27,"S":2000000000,"ChType":1})");
    h.feed(R"({"M":4,"P":27,"S":-3,"ChType":1})");
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":-1})");
    EXPECT_EQ(h.session->activeChannelCount(), 0);
    EXPECT_EQ(h.dataCalls(), 0);
}

TEST(DeviceSessionLink, LinkDownFailsOnceAndRestartIdentifiesAgain) {
    SessionHarness h;
    h.identify();
    // Let the start-up burst drain first, so that the new identity queries are not queued
    // behind it while the shortened identification periods run out.
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, R"({"C":0,"M":6,"P":10})"); }, 10s));
    // A link-up report while Ready changes nothing, and restart is refused in Ready.
    h.session->onLinkState(true);
    EXPECT_EQ(h.session->state(), SessionState::Ready);
    EXPECT_FALSE(h.session->restartIdentify()) << "Ready";

    const int before = h.stateCalls();
    h.session->onLinkState(false);
    // The second link-down report finds the session already Failed and notifies no one.
    h.session->onLinkState(false);
    EXPECT_EQ(h.session->state(), SessionState::Failed);
    EXPECT_EQ(h.stateCalls(), before + 1);

    // Restart needs the transport closed first.
    EXPECT_FALSE(h.session->restartIdentify()) << "link still open";
    h.transport->close();
    const std::size_t writesBefore = h.transport->writeCount();
    ASSERT_TRUE(h.session->restartIdentify());
    EXPECT_EQ(h.session->state(), SessionState::Identifying);
    // A second restart while identifying is refused.
    EXPECT_FALSE(h.session->restartIdentify()) << "already identifying";
    ASSERT_TRUE(h.transport->waitUntil(
        [&](const auto& w) { return w.size() > writesBefore && lastMessageIs(w, kIdentityQuery); },
        10s));
    h.feed(R"({"A":3,"I":4711,"CHAMOUNT":1})");
    ASSERT_TRUE(h.waitForState(SessionState::Ready));
    // The start-up burst was requested before and goes out again for the new identification.
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, R"({"C":0,"M":6,"P":10})"); }, 10s));
    // The link was opened once for each identification.
    EXPECT_EQ(h.transport->openCalls(), 2);
}

TEST(DeviceSessionLink, RestartDropsMessagesQueuedForTheLostConnection) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1})");
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, R"({"C":0,"M":6,"P":10})"); }, 10s));
    // The sender is stuck in a write while settings pile up; then the link is lost.
    h.transport->holdWrites(true);
    ASSERT_TRUE(h.session->enqueue("in flight"));
    ASSERT_TRUE(h.transport->waitForBlockedWrite(10s));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(h.session->enqueue("stale " + std::to_string(i)));
    // The link-down report, the close and the restart happen while the sender is still blocked.
    h.session->onLinkState(false);
    h.transport->close();
    ASSERT_TRUE(h.session->restartIdentify());
    // Once the link is open again, anything still queued would be written on it.
    ASSERT_TRUE(h.transport->waitForOpenCalls(2, 10s));
    h.transport->holdWrites(false);
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, kIdentityQuery); }, 10s));
    // rfind at position 0 is a prefix test: no written text may start with "stale".
    for (const auto& t : h.transport->texts())
        EXPECT_EQ(t.rfind("stale", 0), std::string::npos) << t;
    h.feed(R"({"A":3,"I":1})");
    EXPECT_TRUE(h.waitForState(SessionState::Ready));
}

TEST(DeviceSessionLink, RestartIsRefusedOnceStopping) {
    SessionHarness h;
    h.session->startIdentify();
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    h.session->onLinkState(false);
    h.transport->close();
    h.session->stop();
    // After stop, restart is refused even with the link closed.
    EXPECT_FALSE(h.session->restartIdentify());
}

TEST(DeviceSessionControls, StepRangeClampsAndSendsOnlyOnChange) {
    SessionHarness h;
    h.identify();
    // Stepping is refused before any channel exists.
    EXPECT_FALSE(h.session->stepRange(0, true)) << "no channels yet";
    h.announceChannels({1, 1}, 500, 2048, 500000);  // channel ranges at the top of the table
    // Index 14 is the top of the table, so stepping up from it is refused below, as is channel -1.
    EXPECT_EQ(h.session->rangeIndex(0), 14);
    EXPECT_FALSE(h.session->stepRange(0, true));
    EXPECT_FALSE(h.session->stepRange(-1, false));
    EXPECT_TRUE(h.session->stepRange(0, false));
    EXPECT_EQ(h.session->rangeIndex(0), 13);
    EXPECT_TRUE(h.session->stepRange(1, false));
    EXPECT_TRUE(h.session->stepRange(0, true));
    EXPECT_TRUE(h.session->stepTimebase(true));
    EXPECT_TRUE(h.session->stepTimebase(false));
    ASSERT_TRUE(h.transport->waitUntil(
        [](const auto& w) { return lastMessageIs(w, R"({"C":0,"M":6,"P":12})"); }, 10s));
    // Only the five calls that returned true sent a text, in call order; the three refused steps
    // sent nothing.
    EXPECT_EQ(
        withoutKeepAlives(textsAfter(*h.transport, R"({"M":5,"P":4})")),
        (std::vector<std::string>{R"({"C":1,"M":6,"P":13,"S":0})", R"({"C":1,"M":6,"P":13,"S":1})",
                                  R"({"C":2,"M":6,"P":13,"S":0})", R"({"C":1,"M":6,"P":12})",
                                  R"({"C":0,"M":6,"P":12})"}));
}

TEST(DeviceSessionControls, VisibilityReadTimeoutAndRelayPoke) {
    SessionHarness h;
    h.identify();
    // The type 6 in the middle leaves two active channels, named CH1 and CH2.
    h.announceChannels({1, 6, 1});
    EXPECT_TRUE(h.session->channelVisible(0));
    EXPECT_TRUE(h.session->setChannelVisible(1, false));
    // Setting the same visibility again reports no change.
    EXPECT_FALSE(h.session->setChannelVisible(1, false));
    EXPECT_FALSE(h.session->channelVisible(1));
    // Index 2 has no channel, so the change is refused; an unknown index such as 7 still reads as
    // visible.
    EXPECT_FALSE(h.session->setChannelVisible(2, false));
    EXPECT_TRUE(h.session->channelVisible(7));
    EXPECT_EQ(h.session->channelName(1), L"CH2");
    EXPECT_EQ(h.session->channelName(2), L"");
    // A negative index gives range index 6.
    EXPECT_EQ(h.session->rangeIndex(-1), 6);

    std::vector<std::uint32_t> timeouts;
    h.session->setLinkReadTimeout(10);  // no hook: nothing
    h.session->setReadTimeoutHook([&](std::uint32_t ms) { timeouts.push_back(ms); });
    h.session->setLinkReadTimeout(3000);
    // Only the timeout set after the hook was installed reaches it.
    EXPECT_EQ(timeouts, std::vector<std::uint32_t>{3000});
    EXPECT_FALSE(h.session->isRelay());
    h.session->rearmRelayPoke();  // not a relay link: nothing
}

}  // namespace
}  // namespace zivra::test
