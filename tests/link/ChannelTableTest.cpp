// Channel set-up and the waveform data path as plain values: types, calibration, ranges,
// chunks dealt into the rings, frames and the snapshot.
#include "link/ChannelTable.h"

#include <gtest/gtest.h>

#include <cmath>

#include "SessionHarness.h"
#include "common/Base64.h"
#include "engine/Scales.h"
#include "link/MessageCodec.h"

namespace zivra::test {
namespace {

using Chunk = ChannelTable::ChunkResult;

// Screen units of a code on a channel with the given calibration and range.
std::int16_t expectedSample(int code, int gain, int zero, int mvPerDiv) {
    return static_cast<std::int16_t>(std::trunc((zero - code) * (gain / 100.0 * 50.0 / mvPerDiv)));
}

// Every slot typed, every active channel calibrated and its range reported.
ChannelTable announced(const std::vector<int>& types, int gain = 500, int zero = 2048,
                       int mvPerDiv = 1000) {
    ChannelTable t;
    t.resetTypes(static_cast<std::int32_t>(types.size()));
    for (std::size_t s = 0; s < types.size(); ++s)
        t.setType(static_cast<std::int32_t>(s), types[s]);
    for (std::int32_t c = 0; c < t.activeCount(); ++c) {
        t.applyCalibration(c, gain, zero);
        t.applyRange(c, mvPerDiv);
    }
    return t;
}

std::vector<std::int16_t> tail(const ChannelModel& c, std::size_t n) {
    return {c.samples.end() - static_cast<long>(n), c.samples.end()};
}

std::vector<std::int16_t> samplesOf(const ChannelTable& t, std::size_t channel) {
    return t.snapshot(0.0).at(channel).samples;
}

TEST(ChannelTable, TypesWithAGapGiveConsecutiveChannelsOnceEverySlotIsKnown) {
    ChannelTable t;
    t.resetTypes(3);
    EXPECT_EQ(t.setType(0, 1), ChannelTable::TypeResult::incomplete);
    EXPECT_EQ(t.setType(2, 1), ChannelTable::TypeResult::incomplete);
    EXPECT_EQ(t.activeCount(), 0);
    EXPECT_EQ(t.setType(1, kNoChannelType), ChannelTable::TypeResult::complete);
    EXPECT_EQ(t.activeCount(), 2);
    const auto snap = t.snapshot(0.0);
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].name, L"CH1");
    EXPECT_EQ(snap[1].name, L"CH2");
    EXPECT_EQ(snap[0].pointsPerScreen, 600);
    EXPECT_EQ(snap[0].samples, std::vector<std::int16_t>(600, 0));  // zeros until a render
}

TEST(ChannelTable, OutOfRangeSlotsAndTypesChangeNothing) {
    struct Case {
        std::int32_t slot;
        std::int32_t type;
    };
    const Case cases[] = {{-1, 1}, {0, -1}, {ChannelTable::kMaxChannels, 1}, {1000, 1}};
    for (const auto& c : cases) {
        ChannelTable t;
        t.resetTypes(1);
        EXPECT_EQ(t.setType(c.slot, c.type), ChannelTable::TypeResult::ignored)
            << "slot " << c.slot << " type " << c.type;
        EXPECT_EQ(t.slotCount(), 1);
    }
    // A slot beyond the announced count (but within the limit) extends the slots.
    ChannelTable t;
    t.resetTypes(1);
    EXPECT_EQ(t.setType(2, 1), ChannelTable::TypeResult::incomplete);
    EXPECT_EQ(t.slotCount(), 3);
}

TEST(ChannelTable, CodesAreDealtRoundRobinAndRestartEveryChunk) {
    struct Case {
        std::vector<int> types;
        std::vector<std::vector<std::int16_t>> expected;  // per channel: the last codes' samples
    };
    // With gain 100, zero 0 and 50 mV/div a code c renders as -c.
    const std::vector<std::uint16_t> codes = {1000, 1001, 1002, 1003, 1004, 1005};
    const Case cases[] = {
        {{1}, {{-1000, -1001, -1002, -1003, -1004, -1005}}},
        {{1, 1}, {{-1000, -1002, -1004}, {-1001, -1003, -1005}}},
        {{1, 1, 1}, {{-1000, -1003}, {-1001, -1004}, {-1002, -1005}}},
    };
    for (const auto& c : cases) {
        ChannelTable t = announced(c.types, 100, 0, 50);
        EXPECT_EQ(t.ingest(packCodes(codes), true), Chunk::appended);
        EXPECT_EQ(t.ingest("", true), Chunk::frameEnded);
        const auto snap = t.snapshot(0.0);
        ASSERT_EQ(snap.size(), c.expected.size());
        for (std::size_t ch = 0; ch < snap.size(); ++ch) {
            const auto& want = c.expected[ch];
            EXPECT_EQ(tail(snap[ch], want.size()), want)
                << c.types.size() << " channels, channel " << ch;
        }
        EXPECT_EQ(t.counts().lastPoints, 6);
        EXPECT_EQ(t.counts().lastDataLength, 12);
    }
}

TEST(ChannelTable, ChunkEndingMidCycleRestartsAtChannelZero) {
    ChannelTable t = announced({1, 1, 1}, 100, 0, 50);
    // Two codes per chunk with three channels: each chunk starts again at channel 0, so
    // channel 2 never receives anything.
    t.ingest(packCodes({10, 11}), true);
    t.ingest(packCodes({20, 21}), true);
    t.ingest("", true);
    const auto snap = t.snapshot(0.0);
    EXPECT_EQ(tail(snap[0], 2), (std::vector<std::int16_t>{-10, -20}));
    EXPECT_EQ(tail(snap[1], 2), (std::vector<std::int16_t>{-11, -21}));
    EXPECT_EQ(snap[2].samples, std::vector<std::int16_t>(600, 0));
}

TEST(ChannelTable, UnpacksTwelveBitCodesFromThreeBytes) {
    ChannelTable t = announced({1, 1}, 100, 0, 50);
    // byte0 = code0 low 8 bits; byte1 = code1 low nibble << 4 | code0 high nibble;
    // byte2 = code1 >> 4.
    const std::uint8_t group[] = {0xBC, 0x3A, 0x12};  // code0 = 0xABC, code1 = 0x123
    t.ingest(base64Encode(group, 3), true);
    t.ingest("", true);
    EXPECT_EQ(samplesOf(t, 0).back(), -0xABC);
    EXPECT_EQ(samplesOf(t, 1).back(), -0x123);
}

TEST(ChannelTable, FrameRendersWithTheChannelScale) {
    ChannelTable t = announced({1}, 500, 2048, 1000);  // 5 mV per code at 1 V/div
    std::vector<std::uint16_t> frame(600);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(1448 + 2 * i);
    t.ingest(packCodes({frame.begin(), frame.begin() + 300}), true);
    t.ingest(packCodes({frame.begin() + 300, frame.end()}), true);
    EXPECT_EQ(t.ingest("", true), Chunk::frameEnded);
    const auto snap = t.snapshot(0.0);
    ASSERT_EQ(snap[0].samples.size(), 600u);
    for (std::size_t i = 0; i < 600; i += 37)
        EXPECT_EQ(snap[0].samples[i], expectedSample(frame[i], 500, 2048, 1000)) << "sample " << i;
    EXPECT_EQ(snap[0].mvPerDiv, 1000);
    EXPECT_EQ(t.counts().frames, 1);
}

TEST(ChannelTable, PartialFrameKeepsThePreviousFrameInFront) {
    ChannelTable t = announced({1}, 100, 0, 50);
    t.ingest(packCodes(std::vector<std::uint16_t>(600, 7)), true);
    t.ingest("", true);
    t.ingest(packCodes(std::vector<std::uint16_t>(250, 9)), true);
    t.ingest("", true);
    const auto s = samplesOf(t, 0);
    EXPECT_EQ(std::count(s.begin(), s.end(), -7), 350);
    EXPECT_EQ(std::count(s.begin() + 350, s.end(), -9), 250);
}

TEST(ChannelTable, MalformedChunksChangeNothingAndAreCountedOnlyWhenAsked) {
    const char* bad[] = {
        "AAAAAA",      // length 6
        "AA!A",        // outside the alphabet
        "A=AA",        // misplaced padding
        "AAA=AAAA",    // padding before the end
        "AAAA\nAAAA",  // line break inside
    };
    ChannelTable t = announced({1}, 100, 0, 50);
    for (const char* b : bad) {
        EXPECT_EQ(t.ingest(b, false), Chunk::bad) << b;
        EXPECT_EQ(t.counts().badChunks, 0) << b;
    }
    for (const char* b : bad)
        EXPECT_EQ(t.ingest(b, true), Chunk::bad) << b;
    EXPECT_EQ(t.counts().badChunks, 5);
    EXPECT_EQ(t.counts().lastPoints, 0);
    // Short but valid: fewer than 3 bytes decode to no group and change nothing.
    EXPECT_EQ(t.ingest("AA==", true), Chunk::appended);
    EXPECT_EQ(t.ingest("AAA=", true), Chunk::appended);
    EXPECT_EQ(t.counts().badChunks, 5);
    EXPECT_EQ(t.counts().lastPoints, 0);
    // Three zero bytes: one group, two codes of 0.
    t.ingest("AAAA", true);
    EXPECT_EQ(t.counts().lastPoints, 2);
    EXPECT_EQ(t.counts().lastDataLength, 4);
    // Bytes after the last whole group are ignored.
    t.ingest("AAAAAA==", true);
    EXPECT_EQ(t.counts().lastPoints, 2);
    t.ingest("", true);
    EXPECT_EQ(samplesOf(t, 0).back(), 0);
}

TEST(ChannelTable, EmptyChunkCountsAFrameEvenWithoutChannels) {
    ChannelTable t;
    EXPECT_EQ(t.ingest("", true), Chunk::frameEnded);
    EXPECT_EQ(t.counts().frames, 1);
    EXPECT_EQ(t.ingest("AAAA", true), Chunk::appended);  // counted, nowhere to go
    EXPECT_EQ(t.counts().lastPoints, 2);
}

TEST(ChannelTable, UncalibratedChannelsReceiveNothing) {
    ChannelTable t;
    t.resetTypes(2);
    t.setType(0, 1);
    t.setType(1, 1);
    t.applyCalibration(1, 100, 0);  // only channel 1 calibrated
    EXPECT_FALSE(t.calibrated(0));
    EXPECT_TRUE(t.calibrated(1));
    t.ingest(packCodes({5, 6, 7, 8}), true);
    t.ingest("", true);
    const auto snap = t.snapshot(0.0);
    EXPECT_EQ(snap[0].samples, std::vector<std::int16_t>(600, 0));
    EXPECT_EQ(tail(snap[1], 2), (std::vector<std::int16_t>{-6 * 50 / 1000, -8 * 50 / 1000}));
}

TEST(ChannelTable, CalibrationTakesOnlyAPositiveGainAndANonNegativeZero) {
    struct Case {
        const char* name;
        std::int32_t gain;
        std::int32_t zero;
        bool calibrated;
        std::int16_t sampleOfCode100;  // after the channel was at gain 100, zero 0 (-100)
    };
    // 50 mV/div: a code c at gain g and zero z renders as (z - c) * g / 100.
    const Case cases[] = {
        {"both taken", 200, 50, true, -100},
        {"gain 0 ignored", 0, 50, true, -50},
        {"negative gain ignored", -5, 50, true, -50},
        {"negative zero ignored", 200, -1, true, -200},
        {"both ignored", 0, -1, true, -100},
    };
    for (const auto& c : cases) {
        ChannelTable t = announced({1}, 100, 0, 50);
        t.applyCalibration(0, c.gain, c.zero);
        EXPECT_EQ(t.calibrated(0), c.calibrated) << c.name;
        t.ingest(packCodes({100, 100}), true);
        t.ingest("", true);
        EXPECT_EQ(samplesOf(t, 0).back(), c.sampleOfCode100) << c.name;
    }
    // A channel that never had a gain stays uncalibrated by an ignored one.
    ChannelTable fresh;
    fresh.resetTypes(1);
    fresh.setType(0, 1);
    fresh.applyCalibration(0, 0, 10);
    EXPECT_FALSE(fresh.calibrated(0));
    EXPECT_FALSE(fresh.applyCalibration(1, 100, 0)) << "no such channel";
}

TEST(ChannelTable, UnchangedChannelCountKeepsTheRecords) {
    ChannelTable t = announced({1, 1}, 100, 0, 50);
    t.ingest(packCodes({100, 200}), true);
    t.ingest("", true);
    t.setType(0, 2);  // same count, other type
    EXPECT_EQ(samplesOf(t, 0).back(), -100);

    t.setType(1, kNoChannelType);  // count changes: records are recreated
    const auto snap = t.snapshot(0.0);
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].samples, std::vector<std::int16_t>(600, 0));
    EXPECT_EQ(t.rangeIndex(0), 2);  // 50 mV/div kept for the channel index
}

TEST(ChannelTable, RangeStepsAndReportsRerenderTheLastFrame) {
    ChannelTable t = announced({1}, 100, 0, 1000);
    t.ingest(packCodes(std::vector<std::uint16_t>(600, 400)), true);
    t.ingest("", true);
    EXPECT_EQ(samplesOf(t, 0).back(), -20);  // 400 codes = 400 mV = 0.4 div
    ASSERT_TRUE(t.stepRange(0, false));      // 500 mV/div
    auto snap = t.snapshot(0.0);
    EXPECT_EQ(snap[0].samples.back(), -40);
    EXPECT_EQ(snap[0].mvPerDiv, 500);
    EXPECT_EQ(snap[0].rangeIndex, 5);
    EXPECT_EQ(t.applyRange(0, 2000), ChannelTable::RangeResult::applied);
    EXPECT_EQ(samplesOf(t, 0).back(), -10);
}

TEST(ChannelTable, RangeReportsAndStepsAtTheirLimits) {
    using Range = ChannelTable::RangeResult;
    struct Case {
        const char* name;
        std::int32_t channel;
        std::optional<std::int32_t> mvPerDiv;
        Range result;
    };
    const Case cases[] = {
        {"table value", 0, 2000, Range::applied},
        {"not in the table", 0, 1234, Range::abnormal},
        {"no such channel", 3, 1000, Range::abnormal},
        {"negative channel", -1, 1000, Range::abnormal},
        {"no value", 0, std::nullopt, Range::ignored},
    };
    for (const auto& c : cases) {
        ChannelTable t;
        t.resetTypes(1);
        t.setType(0, 1);
        EXPECT_EQ(t.applyRange(c.channel, c.mvPerDiv), c.result) << c.name;
        EXPECT_EQ(t.rangeReported(0), c.result == Range::applied) << c.name;
    }
    ChannelTable t = announced({1});
    ASSERT_TRUE(t.applyRange(0, kRangeMvPerDiv.back()) == Range::applied);
    EXPECT_FALSE(t.stepRange(0, true)) << "already at the top";
    EXPECT_TRUE(t.stepRange(0, false));
    EXPECT_FALSE(t.stepRange(1, false)) << "no such channel";
    EXPECT_EQ(t.rangeIndex(7), kDefaultRangeIndex);
}

TEST(ChannelTable, ContinuousModeRendersEveryChunk) {
    ChannelTable t = announced({1}, 100, 0, 50);
    t.setContinuous(true);
    EXPECT_EQ(t.ingest(packCodes({30, 31}), true), Chunk::rendered);
    EXPECT_EQ(tail(t.snapshot(0.0)[0], 2), (std::vector<std::int16_t>{-30, -31}));
    EXPECT_EQ(t.ingest(packCodes({32, 33}), true), Chunk::rendered);
    // Without a reset the picture scrolls: the newest codes are always at the end.
    EXPECT_EQ(tail(t.snapshot(0.0)[0], 4), (std::vector<std::int16_t>{-30, -31, -32, -33}));
    EXPECT_EQ(t.counts().frames, 0);
}

TEST(ChannelTable, SnapshotCarriesIntervalRangeAndVisibility) {
    ChannelTable t = announced({1, 1});
    EXPECT_TRUE(t.setVisible(1, false));
    EXPECT_FALSE(t.setVisible(1, false));
    EXPECT_FALSE(t.setVisible(2, false));
    EXPECT_TRUE(t.visible(7));  // no such channel
    const auto snap = t.snapshot(20.0);
    for (const auto& c : snap) {
        EXPECT_DOUBLE_EQ(c.sampleIntervalUs, 20.0);
        EXPECT_EQ(c.mvPerDiv, 1000);
        EXPECT_DOUBLE_EQ(c.timePerDivUs(), 1000.0);
    }
    EXPECT_TRUE(snap[0].visible);
    EXPECT_FALSE(snap[1].visible);
    EXPECT_EQ(t.name(1), L"CH2");
    EXPECT_EQ(t.name(2), L"");
}

// What a capture may report: only samples rendered from codes the instrument sent, even where
// the screen shows a whole frame (a calibration redraws the frame from slots never written).
TEST(ChannelTableReceived, SnapshotHoldsOnlySamplesFromReceivedCodes) {
    struct Case {
        const char* name;
        std::vector<int> pointsPerFrame;  // one frame each; 0: the end marker alone
        bool stepRangeAfter;
        std::size_t received;
        std::int64_t sampleFrames;
    };
    const Case cases[] = {
        {"nothing sent", {}, false, 0, 0},
        {"only end markers", {0, 0, 0}, false, 0, 0},
        {"a short frame", {100}, false, 100, 1},
        {"a short frame, then a range step", {100}, true, 100, 1},
        {"a whole frame", {600}, false, 600, 1},
        {"a whole frame, then a short one", {600, 100}, false, 600, 2},
        {"two short frames", {100, 250}, false, 250, 2},
        {"more than a screen", {900}, true, 600, 1},
    };
    for (const auto& c : cases) {
        ChannelTable t = announced({1}, 100, 0, 50);
        for (const int points : c.pointsPerFrame) {
            if (points > 0) {
                t.ingest(packCodes(std::vector<std::uint16_t>(static_cast<std::size_t>(points), 7)),
                         true);
            }
            t.ingest("", true);
        }
        if (c.stepRangeAfter) {
            ASSERT_TRUE(t.stepRange(0, false)) << c.name;
        }
        const auto received = t.snapshot(0.0, ChannelTable::Samples::received);
        ASSERT_EQ(received.size(), 1u) << c.name;
        EXPECT_EQ(received[0].samples.size(), c.received) << c.name;
        // 50 mV/div, or one step down after the range step.
        const std::int16_t expected =
            expectedSample(7, 100, 0, c.stepRangeAfter ? kRangeMvPerDiv[1] : 50);
        EXPECT_EQ(std::count(received[0].samples.begin(), received[0].samples.end(), expected),
                  static_cast<long>(c.received))
            << c.name;
        // The screen still shows a whole frame.
        EXPECT_EQ(t.snapshot(0.0)[0].samples.size(), 600u) << c.name;
        EXPECT_EQ(t.counts().sampleFrames, c.sampleFrames) << c.name;
        EXPECT_EQ(t.counts().frames, static_cast<std::int64_t>(c.pointsPerFrame.size())) << c.name;
    }
}

TEST(ChannelTableReceived, LastUpdateHoldsWhatEachUpdateBrought) {
    // A recording writes every update's samples once: never those of an earlier frame, also
    // after a range step redrew the whole frame, and in continuous mode only the new chunk.
    ChannelTable t = announced({1}, 100, 0, 50);
    const auto lastUpdate = [&] {
        return t.snapshot(0.0, ChannelTable::Samples::lastUpdate)[0].samples;
    };
    const auto frameOf = [](int points, std::uint16_t code) {
        return packCodes(std::vector<std::uint16_t>(static_cast<std::size_t>(points), code));
    };
    t.ingest(frameOf(600, 7), true);
    t.ingest("", true);
    EXPECT_EQ(lastUpdate().size(), 600u);
    t.ingest(frameOf(250, 9), true);
    t.ingest("", true);
    EXPECT_EQ(lastUpdate(), std::vector<std::int16_t>(250, expectedSample(9, 100, 0, 50)));
    ASSERT_TRUE(t.stepRange(0, false));
    EXPECT_EQ(lastUpdate().size(), 250u) << "a range step is no update";
    t.ingest("", true);
    EXPECT_TRUE(lastUpdate().empty()) << "an end marker alone brings nothing";
    t.ingest(frameOf(900, 5), true);
    t.ingest("", true);
    EXPECT_EQ(lastUpdate().size(), 600u) << "at most a screen";

    t.setContinuous(true);
    t.ingest(frameOf(10, 3), true);
    EXPECT_EQ(lastUpdate(),
              std::vector<std::int16_t>(10, expectedSample(3, 100, 0, kRangeMvPerDiv[1])));
    t.ingest(frameOf(4, 2), true);
    EXPECT_EQ(lastUpdate().size(), 4u);
}

TEST(ChannelTableReceived, UncalibratedAndBadChunksBringNoSampleFrame) {
    ChannelTable t;
    t.resetTypes(2);
    t.setType(0, 1);
    t.setType(1, 1);
    t.applyCalibration(1, 100, 0);
    // Channel 0 has no gain: its codes are dropped, channel 1 gets the odd ones.
    t.ingest(packCodes({5, 6, 7, 8}), true);
    t.ingest("", true);
    const auto received = t.snapshot(0.0, ChannelTable::Samples::received);
    EXPECT_TRUE(received[0].samples.empty());
    EXPECT_EQ(received[1].samples.size(), 2u);
    EXPECT_EQ(t.counts().sampleFrames, 1);

    t.ingest("AA!A", true);
    t.ingest("", true);
    EXPECT_EQ(t.counts().sampleFrames, 1);
    EXPECT_EQ(t.counts().frames, 2);

    // Rolling mode: every chunk with samples for a calibrated channel counts, and the end
    // marker after them adds nothing; one without such chunks before it adds nothing either.
    t.setContinuous(true);
    t.ingest(packCodes({1, 2}), true);
    t.ingest(packCodes({3, 4}), true);
    EXPECT_EQ(t.counts().sampleFrames, 3);
    t.ingest("", true);
    EXPECT_EQ(t.counts().sampleFrames, 3);
    t.ingest("", true);
    EXPECT_EQ(t.counts().sampleFrames, 3);
    t.ingest(packCodes({5, 6}), true);
    t.ingest("", true);
    EXPECT_EQ(t.counts().sampleFrames, 4);
}

}  // namespace
}  // namespace zivra::test
