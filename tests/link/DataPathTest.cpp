// The data path wired into the session: reports and chunks reach its channel table through the
// real dispatch, and frames call onData. The table itself is tested in ChannelTableTest.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "SessionHarness.h"
#include "common/Base64.h"
#include "engine/Scales.h"

namespace zivra::test {
namespace {

// Screen units of a code on a channel with the given calibration and range.
std::int16_t expectedSample(int code, int gain, int zero, int mvPerDiv) {
    return static_cast<std::int16_t>(std::trunc((zero - code) * (gain / 100.0 * 50.0 / mvPerDiv)));
}

class DataPath : public ::testing::Test {
  protected:
    // Ready, with the given channel types announced and every active channel calibrated.
    void bringUp(const std::vector<int>& types, int gain = 500, int zero = 2048,
                 int mvPerDiv = 1000) {
        h.identify(R"({"A":3,"I":4711,"CHAMOUNT":)" + std::to_string(types.size()) + "}");
        h.announceChannels(types, gain, zero, mvPerDiv);
    }

    std::vector<std::int16_t> tail(const ChannelModel& c, std::size_t n) {
        return {c.samples.end() - static_cast<long>(n), c.samples.end()};
    }

    SessionHarness h;
};

TEST_F(DataPath, ChannelTypesWithAGapGiveConsecutiveChannels) {
    h.identify(R"({"A":3,"I":1,"CHAMOUNT":3})");
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":6})");
    h.feed(R"({"M":4,"P":27,"S":2,"ChType":1})");
    EXPECT_EQ(h.session->activeChannelCount(), 2);
    const auto snap = h.session->channelSnapshot();
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].name, L"CH1");
    EXPECT_EQ(snap[1].name, L"CH2");
    EXPECT_EQ(snap[0].pointsPerScreen, 600);
    EXPECT_EQ(snap[0].samples.size(), 600u);  // a frame of zeros until the first render
    EXPECT_EQ(snap[0].samples, std::vector<std::int16_t>(600, 0));
    EXPECT_GE(h.dataCalls(), 3);  // every channel-type report calls onData
}

TEST_F(DataPath, FrameRendersWithTheChannelScale) {
    bringUp({1}, 500, 2048, 1000);  // 5 mV per code, 1 V/div: 0.25 screen units per code
    std::vector<std::uint16_t> frame(600);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(1448 + 2 * i);
    h.feed(dataChunk({frame.begin(), frame.begin() + 300}));
    h.feed(dataChunk({frame.begin() + 300, frame.end()}));
    const int before = h.dataCalls();
    h.feed(R"({"D":""})");
    EXPECT_EQ(h.dataCalls(), before + 1);
    const auto snap = h.session->channelSnapshot();
    ASSERT_EQ(snap[0].samples.size(), 600u);
    for (std::size_t i = 0; i < 600; i += 37) {
        EXPECT_EQ(snap[0].samples[i], expectedSample(frame[i], 500, 2048, 1000)) << "sample " << i;
    }
    EXPECT_EQ(snap[0].mvPerDiv, 1000);
    EXPECT_EQ(h.session->statistics().frames, 1);
}

TEST_F(DataPath, MalformedChunksAreCountedOnceWhicheverWayTheyCame) {
    bringUp({1}, 100, 0, 50);
    h.feed(R"({"D":"AA!A"})");        // canonical form: past the shortcut, then counted once
    h.feed(R"({ "D" : "AA!A" })");    // general form
    h.feed(R"({"D":"AAAA\nAAAA"})");  // escaped line break: only the general parse sees it
    EXPECT_EQ(h.session->statistics().badChunks, 3);
    EXPECT_EQ(h.session->statistics().lastPoints, 0);
}

TEST_F(DataPath, RangeStepRerendersTheLastFrame) {
    bringUp({1}, 100, 0, 1000);
    h.feed(dataChunk(std::vector<std::uint16_t>(600, 400)));
    h.feed(R"({"D":""})");
    EXPECT_EQ(h.session->channelSnapshot()[0].samples.back(), -20);  // 400 codes = 400 mV = 0.4 div
    ASSERT_TRUE(h.session->stepRange(0, false));                     // 500 mV/div
    auto snap = h.session->channelSnapshot();
    EXPECT_EQ(snap[0].samples.back(), -40);
    EXPECT_EQ(snap[0].mvPerDiv, 500);
    EXPECT_EQ(snap[0].rangeIndex, 5);
    // A range report re-renders the same way.
    h.feed(R"({"M":4,"P":5,"S":0,"VDIVV":2000})");
    EXPECT_EQ(h.session->channelSnapshot()[0].samples.back(), -10);
}

TEST_F(DataPath, ContinuousModeRendersEveryChunk) {
    bringUp({1}, 100, 0, 50);
    h.feed(R"({"M":4,"P":4,"C":100,"S":true})");
    const int before = h.dataCalls();
    h.feed(dataChunk({30, 31}));
    EXPECT_EQ(h.dataCalls(), before + 1);
    EXPECT_EQ(tail(h.session->channelSnapshot()[0], 2), (std::vector<std::int16_t>{-30, -31}));
    h.feed(dataChunk({32, 33}));
    // Without a reset the picture scrolls: the newest codes are always at the end.
    EXPECT_EQ(tail(h.session->channelSnapshot()[0], 4),
              (std::vector<std::int16_t>{-30, -31, -32, -33}));
    EXPECT_EQ(h.session->statistics().frames, 0);
}

TEST_F(DataPath, CalibrationFlagSwitchesContinuousMode) {
    bringUp({1}, 100, 0, 50);
    h.feed(R"({"M":4,"P":36,"S":0,"bCst":true})");
    EXPECT_TRUE(h.session->continuous());
    h.feed(R"({"M":4,"P":36,"S":9,"bCst":false})");  // flag applies even for an unknown channel
    EXPECT_FALSE(h.session->continuous());
}

TEST_F(DataPath, DataBeforeIdentificationFailsIt) {
    h.session->startIdentify();
    ASSERT_TRUE(h.transport->waitForWrites(1, 10s));
    h.feed(dataChunk({1, 2}));
    EXPECT_TRUE(h.waitForState(SessionState::Failed));
    EXPECT_EQ(h.session->statistics().lastPoints, 0);
}

// The canonical {"D":"..."} form takes a shortcut past the JSON parser; every other spelling of
// the same chunk must end in exactly the same state.
TEST(DataPathForms, EveryJsonSpellingOfAChunkDecodesAlike) {
    const std::string payload = packCodes({1, 2, 3, 4, 4095, 0, 2048, 17});
    const std::string forms[] = {
        R"({"D":")" + payload + R"("})", R"({ "D" : ")" + payload + R"(" })",
        R"({"X":1,"D":")" + payload + R"("})",
        R"({"D":"\u00)" + std::to_string(0x41 / 16) + "1" + payload.substr(1) +
            R"("})",  // "\u0041" = "A"
    };
    ASSERT_EQ(payload[0], 'A');
    std::vector<std::vector<std::int16_t>> results;
    for (const auto& form : forms) {
        SessionHarness h;
        h.identify(R"({"A":3,"I":1,"CHAMOUNT":2})");
        h.announceChannels({1, 1}, 100, 0, 50);
        h.feed(form);
        EXPECT_EQ(h.session->lastText(), form);
        h.feed(R"({"D":""})");
        const auto snap = h.session->channelSnapshot();
        std::vector<std::int16_t> both = snap[0].samples;
        both.insert(both.end(), snap[1].samples.begin(), snap[1].samples.end());
        results.push_back(both);
        EXPECT_EQ(h.session->statistics().lastPoints, 8) << form;
    }
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << forms[i];
}

}  // namespace
}  // namespace zivra::test
