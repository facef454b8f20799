/*
 * Tests the per-channel level-limit record: its defaults, how limits are clamped to what the
 * screen can show, how samples are checked against them, and the per-channel list built for the
 * view. Limits are in millivolts while samples are in raw units. The cases fit 50 units per
 * division, with negative samples lying above the zero line.
 */
#include "engine/LevelLimitChannel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zivra {
namespace {

// Sets only the limit fields and leaves the hit flags at their defaults, so whole-record
// comparisons stay exact.
LevelLimitChannel limits(bool upperOn, std::int32_t upper, bool lowerOn, std::int32_t lower) {
    LevelLimitChannel l;
    l.upperOn = upperOn;
    l.upper = upper;
    l.lowerOn = lowerOn;
    l.lower = lower;
    return l;
}

TEST(LevelLimitChannel, DefaultsAreTwoDivisionsEachWayAndOff) {
    // Both limits sit two divisions from zero at the given mV/div and start switched off.
    const LevelLimitChannel d = defaultLevelLimits(1000);
    EXPECT_EQ(d, limits(false, 2000, false, -2000));
    EXPECT_EQ(defaultLevelLimits(10), limits(false, 20, false, -20));
    EXPECT_EQ(defaultLevelLimits(500000), limits(false, 1000000, false, -1000000));
}

TEST(LevelLimitChannel, BoundsKeepEachLimitBetweenZeroLineAndScreenEdge) {
    struct Case {
        const char* name;
        LevelLimitChannel in;
        std::int32_t zeroPos;
        std::int32_t rangeMv;
        std::int32_t upper;
        std::int32_t lower;
    };
    // The cases fit a 400-unit screen with the zero position clamped into 0..400, using truncating
    // arithmetic. Upper stays within 0..zero·range/50 and lower within −(400−zero)·range/50..0.
    // For zero 133 at 10 mV/div that gives 26 and −53. Zero −20 acts as zero 0, so lower stops at
    // −8000.
    const Case kCases[] = {
        {"inside stays", limits(true, 2000, true, -2000), 200, 1000, 2000, -2000},
        {"zero 200: +-4 V", limits(true, 9000, true, -9000), 200, 1000, 4000, -4000},
        {"zero 100: 2 V / -6 V", limits(true, 9000, true, -9000), 100, 1000, 2000, -6000},
        {"upper below zero stops at 0", limits(true, -100, true, 100), 200, 1000, 0, 0},
        {"integer arithmetic", limits(true, 999, true, -999), 133, 10, 26, -53},
        {"zero above the screen", limits(true, 100, true, -9000), -20, 1000, 0, -8000},
        {"zero below the screen", limits(true, 9000, true, -100), 450, 1000, 8000, 0},
        {"range 0", limits(true, 100, true, -100), 200, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        const LevelLimitChannel out = boundLevelLimits(c.in, c.zeroPos, c.rangeMv);
        EXPECT_EQ(out.upper, c.upper) << c.name;
        EXPECT_EQ(out.lower, c.lower) << c.name;
        // Clamping changes only the values; the on flags pass through unchanged.
        EXPECT_EQ(out.upperOn, c.in.upperOn) << c.name;
    }
}

TEST(LevelLimitChannel, HitsAreStrictlyBeyondTheLimits) {
    ChannelModel ch;
    // At 1000 mV/div one unit is 20 mV: -100 is 2000 mV, -101 is 2020 mV.
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        LevelLimitChannel limits;
        bool upper;
        bool lower;
    };
    // Hits are strict: a sample exactly at a limit is not a hit, while 1 mV past it is.
    const Case kCases[] = {
        {"equal to the upper limit", {-100}, limits(true, 2000, true, -2000), false, false},
        {"one step above", {-101}, limits(true, 2000, true, -2000), true, false},
        {"one millivolt above", {-100}, limits(true, 1999, true, -2000), true, false},
        {"equal to the lower limit", {100}, limits(true, 2000, true, -2000), false, false},
        {"below the lower limit", {101}, limits(true, 2000, true, -2000), false, true},
        {"upper off", {-200}, limits(false, 2000, true, -2000), false, false},
        {"lower off", {200}, limits(true, 2000, false, -2000), false, false},
        {"both", {0, -200, 5, 200}, limits(true, 2000, true, -2000), true, true},
        {"no samples", {}, limits(true, -5000, true, 5000), false, false},
    };
    for (const Case& c : kCases) {
        ch.samples = c.samples;
        // Each sample is turned into millivolts before the comparison, so −101 becomes 2020 mV,
        // above the 2000 mV upper limit.
        const LevelHits hits = evaluateLevelLimits(ch, 1000, c.limits);
        EXPECT_EQ(hits.upper, c.upper) << c.name;
        EXPECT_EQ(hits.lower, c.lower) << c.name;
    }
}

TEST(LevelLimitChannel, ScanStopsOnceBothLimitsAreHit) {
    ChannelModel ch;
    // The first sample hits the upper limit and the second hits the lower, so the scan ends after
    // two samples.
    ch.samples = {-200, 200, 0, 0, 0, -200};
    const LevelHits hits = evaluateLevelLimits(ch, 1000, limits(true, 2000, true, -2000));
    EXPECT_TRUE(hits.upper);
    EXPECT_TRUE(hits.lower);
    EXPECT_EQ(hits.scanned, 2u);
    // With one limit on, every sample is looked at.
    EXPECT_EQ(evaluateLevelLimits(ch, 1000, limits(true, 2000, false, 0)).scanned, 6u);
}

TEST(LevelLimitChannel, HiddenChannelsAndBadRangesAreNotHit) {
    ChannelModel ch;
    ch.samples = {-30000, 30000};
    ch.visible = false;
    // A hidden channel reports the all-false default, even with limits that every sample would
    // cross.
    EXPECT_EQ(evaluateLevelLimits(ch, 1000, limits(true, 0, true, 0)), LevelHits{});
    ch.visible = true;
    // Without a range every sample reads 0 mV.
    for (const std::int32_t range : {0, -1000}) {
        // Every sample reads 0 mV, so an upper limit of −1 and a lower limit of 1 are both
        // crossed, but limits of 0 are not, by the strict rule.
        const LevelHits hits = evaluateLevelLimits(ch, range, limits(true, -1, true, 1));
        EXPECT_TRUE(hits.upper) << range;
        EXPECT_TRUE(hits.lower) << range;
        const LevelHits none = evaluateLevelLimits(ch, range, limits(true, 0, true, 0));
        EXPECT_FALSE(none.upper || none.lower) << range;
    }
}

TEST(LevelLimitChannel, ViewListHoldsOnlyTheLimitChannel) {
    const LevelLimitChannel l = limits(true, 1500, false, -2000);
    // Gives three entries, with the given record at index 1 and defaults elsewhere. The channel
    // index is clamped into range, and a count of zero or less gives an empty list.
    const auto list = levelLimitList(3, 1, l);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], LevelLimitChannel{});
    EXPECT_EQ(list[1], l);
    EXPECT_EQ(list[2], LevelLimitChannel{});
    EXPECT_EQ(levelLimitList(2, 9, l)[1], l) << "clamped to the last channel";
    EXPECT_EQ(levelLimitList(2, -3, l)[0], l) << "clamped to the first channel";
    EXPECT_TRUE(levelLimitList(0, 0, l).empty());
    EXPECT_TRUE(levelLimitList(-1, 0, l).empty());
}

}  // namespace
}  // namespace zivra
