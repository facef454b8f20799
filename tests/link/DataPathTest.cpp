// Channel set-up and waveform decoding through the session's real dispatch.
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

TEST_F(DataPath, CodesAreDealtRoundRobinAndRestartEveryChunk) {
    struct Case {
        std::vector<int> types;
        std::vector<std::vector<std::int16_t>> expected;  // per channel: the last codes' samples
    };
    // Codes n = 1000 + n; with gain 100, zero 0 and 50 mV/div a code c renders as -c.
    const std::vector<std::uint16_t> codes = {1000, 1001, 1002, 1003, 1004, 1005};
    const Case cases[] = {
        {{1}, {{-1000, -1001, -1002, -1003, -1004, -1005}}},
        {{1, 1}, {{-1000, -1002, -1004}, {-1001, -1003, -1005}}},
        {{1, 1, 1}, {{-1000, -1003}, {-1001, -1004}, {-1002, -1005}}},
    };
    for (const auto& c : cases) {
        SessionHarness local;
        local.identify(R"({"A":3,"I":1,"CHAMOUNT":)" + std::to_string(c.types.size()) + "}");
        local.announceChannels(c.types, 100, 0, 50);
        local.feed(dataChunk(codes));
        local.feed(R"({"D":""})");
        const auto snap = local.session->channelSnapshot();
        ASSERT_EQ(snap.size(), c.expected.size());
        for (std::size_t ch = 0; ch < snap.size(); ++ch) {
            const auto& want = c.expected[ch];
            EXPECT_EQ(tail(snap[ch], want.size()), want)
                << c.types.size() << " channels, channel " << ch;
        }
        EXPECT_EQ(local.session->statistics().lastPoints, 6);
        EXPECT_EQ(local.session->statistics().lastDataLength, 12);
    }
}

TEST_F(DataPath, ChunkEndingMidCycleRestartsAtChannelZero) {
    bringUp({1, 1, 1}, 100, 0, 50);
    // Two codes per chunk with three channels: each chunk starts again at channel 0, so
    // channel 2 never receives anything.
    h.feed(dataChunk({10, 11}));
    h.feed(dataChunk({20, 21}));
    h.feed(R"({"D":""})");
    const auto snap = h.session->channelSnapshot();
    EXPECT_EQ(tail(snap[0], 2), (std::vector<std::int16_t>{-10, -20}));
    EXPECT_EQ(tail(snap[1], 2), (std::vector<std::int16_t>{-11, -21}));
    EXPECT_EQ(snap[2].samples, std::vector<std::int16_t>(600, 0));
}

TEST_F(DataPath, UnpacksTwelveBitCodesFromThreeBytes) {
    bringUp({1, 1}, 100, 0, 50);
    // byte0 = code0 low 8 bits; byte1 = code1 low nibble << 4 | code0 high nibble; byte2 = code1
    // >> 4.
    const std::uint8_t group[] = {0xBC, 0x3A, 0x12};  // code0 = 0xABC, code1 = 0x123
    h.feed(R"({"D":")" + base64Encode(group, 3) + R"("})");
    h.feed(R"({"D":""})");
    const auto snap = h.session->channelSnapshot();
    EXPECT_EQ(snap[0].samples.back(), -0xABC);
    EXPECT_EQ(snap[1].samples.back(), -0x123);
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

TEST_F(DataPath, PartialFrameKeepsThePreviousFrameInFront) {
    bringUp({1}, 100, 0, 50);
    h.feed(dataChunk(std::vector<std::uint16_t>(600, 7)));
    h.feed(R"({"D":""})");
    h.feed(dataChunk(std::vector<std::uint16_t>(250, 9)));
    h.feed(R"({"D":""})");
    const auto s = h.session->channelSnapshot()[0].samples;
    EXPECT_EQ(std::count(s.begin(), s.end(), -7), 350);
    EXPECT_EQ(std::count(s.begin() + 350, s.end(), -9), 250);
}

TEST_F(DataPath, MalformedChunksAreCountedAndDropped) {
    bringUp({1}, 100, 0, 50);
    const char* bad[] = {
        R"({"D":"AAAAAA"})",      // length 6
        R"({"D":"AA!A"})",        // outside the alphabet
        R"({"D":"A=AA"})",        // misplaced padding
        R"({"D":"AAA=AAAA"})",    // padding before the end
        R"({"D":"AAAA\nAAAA"})",  // escaped line break inside
    };
    for (const char* b : bad)
        h.feed(b);
    EXPECT_EQ(h.session->statistics().badChunks, 5);
    // Short but valid: fewer than 3 bytes decode to no group and change nothing.
    h.feed(R"({"D":"AA=="})");
    h.feed(R"({"D":"AAA="})");
    EXPECT_EQ(h.session->statistics().badChunks, 5);
    EXPECT_EQ(h.session->statistics().lastPoints, 0);
    // Three zero bytes: one group, two codes of 0.
    h.feed(R"({"D":"AAAA"})");
    EXPECT_EQ(h.session->statistics().lastPoints, 2);
    EXPECT_EQ(h.session->statistics().lastDataLength, 4);
    // Bytes after the last whole group are ignored.
    h.feed(R"({"D":"AAAAAA=="})");
    EXPECT_EQ(h.session->statistics().lastPoints, 2);
    h.feed(R"({"D":""})");
    EXPECT_EQ(h.session->channelSnapshot()[0].samples.back(), 0);
}

TEST_F(DataPath, EmptyChunkCountsAFrameEvenWithoutChannels) {
    h.identify(R"({"A":3,"I":1})");
    const int before = h.dataCalls();
    h.feed(R"({"D":""})");
    EXPECT_EQ(h.session->statistics().frames, 1);
    EXPECT_EQ(h.dataCalls(), before + 1);
    h.feed(R"({"D":"AAAA"})");  // no channels: counted, nowhere to go
    EXPECT_EQ(h.session->statistics().lastPoints, 2);
}

TEST_F(DataPath, UncalibratedChannelsReceiveNothing) {
    h.identify(R"({"A":3,"I":1,"CHAMOUNT":2})");
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":1})");
    h.feed(R"({"M":4,"P":27,"S":1,"ChType":1})");
    h.feed(R"({"M":4,"P":36,"S":1,"VAcc":100,"Zero":0})");  // only channel 1 calibrated
    h.feed(dataChunk({5, 6, 7, 8}));
    h.feed(R"({"D":""})");
    const auto snap = h.session->channelSnapshot();
    EXPECT_EQ(snap[0].samples, std::vector<std::int16_t>(600, 0));
    EXPECT_EQ(tail(snap[1], 2), (std::vector<std::int16_t>{-6 * 50 / 1000, -8 * 50 / 1000}));
}

TEST_F(DataPath, UnchangedChannelCountKeepsTheRecords) {
    bringUp({1, 1}, 100, 0, 50);
    h.feed(dataChunk({100, 200}));
    h.feed(R"({"D":""})");
    h.feed(R"({"M":4,"P":27,"S":0,"ChType":2})");  // same count, other type
    EXPECT_EQ(h.session->channelSnapshot()[0].samples.back(), -100);

    h.feed(R"({"M":4,"P":27,"S":1,"ChType":6})");  // count changes: records are recreated
    const auto snap = h.session->channelSnapshot();
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].samples, std::vector<std::int16_t>(600, 0));
    EXPECT_EQ(h.session->rangeIndex(0), 2);  // 50 mV/div kept for the channel index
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

TEST_F(DataPath, SnapshotReportsIntervalAndRangeFallbacks) {
    bringUp({1, 1});
    h.feed(R"({"M":4,"P":4,"C":2000})");
    const auto snap = h.session->channelSnapshot();
    for (const auto& c : snap) {
        EXPECT_DOUBLE_EQ(c.sampleIntervalUs, 20.0);
        EXPECT_EQ(c.mvPerDiv, 1000);
        EXPECT_DOUBLE_EQ(c.timePerDivUs(), 1000.0);
    }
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
