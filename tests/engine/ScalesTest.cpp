/*
 * Pins the screen geometry constants and the scaling helpers in engine/Scales.h. It covers screen
 * units to millivolts and back (halves rounded away from zero, saturation at the int32 limits) and
 * range-table lookups with their fallbacks. It also covers time per division, sample rate and
 * clamping of the zero line. Each case is table-driven and names its input when it fails.
 */
#include "engine/Scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zivra {
namespace {

TEST(Scales, GeometryIsTwelveByEightDivisionsOfFiftyUnits) {
    // 400 units tall and 600 wide at 50 units per division gives 8 by 12 divisions; the default
    // zero line at 200 sits at mid-height.
    EXPECT_EQ(kScreenHeightUnits, 400);
    EXPECT_EQ(kScreenWidthUnits, 600);
    EXPECT_EQ(kDefaultPointsPerScreen, 600);
    EXPECT_EQ(kDefaultZeroPos, 200);
    EXPECT_EQ(kRangeMvPerDiv.size(), static_cast<std::size_t>(kRangeCount));
    EXPECT_EQ(kRangeMvPerDiv[kDefaultRangeIndex], 1000);
}

struct RawToMvCase {
    std::int32_t sample;
    std::int32_t mvPerDiv;
    std::int32_t expected;
};

TEST(Scales, RawToMillivoltsRoundsHalvesAwayFromZero) {
    // The rows match millivolts = -sample × mvPerDiv / 50, with samples growing downward. Sample 3
    // at 25 mV/div is -75 / 50 = -1.5, which rounds to -2. Ranges of zero or below give 0, and
    // int32 extremes at 500000 mV/div saturate instead of wrapping.
    static constexpr RawToMvCase kCases[] = {
        {-50, 1000, 1000},  // one division above the zero line
        {25, 10, -5},
        {50, 1000, -1000},
        {0, 1000, 0},
        {1, 25, -1},  // -0.5 -> -1
        {-1, 25, 1},  // 0.5 -> 1
        {3, 25, -2},  // -1.5 -> -2
        {-3, 25, 2},  // 1.5 -> 2
        {1, 20, 0},   // -0.4 -> 0
        {-1, 30, 1},  // 0.6 -> 1
        {32767, 500000, -327670000},
        {-32768, 500000, 327680000},
        {123, 0, 0},
        {123, -1000, 0},
        {std::numeric_limits<std::int32_t>::min(), 500000,
         std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int32_t>::max(), 500000,
         std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(rawToMillivolts(c.sample, c.mvPerDiv), c.expected)
            << "sample " << c.sample << " at " << c.mvPerDiv << " mV/div";
    }
}

struct MvToRawCase {
    double mv;
    std::int32_t mvPerDiv;
    std::int32_t expected;
};

TEST(Scales, MillivoltsToRawRoundsHalvesAwayFromZero) {
    // The rows match the inverse, raw = -mv × 50 / mvPerDiv: 30 mV at 1000 mV/div is -1.5, which
    // rounds to -2. Results beyond int32 saturate, and NaN or a range of zero or below gives 0.
    static constexpr MvToRawCase kCases[] = {
        {1000.0, 1000, -50},
        {-1000.0, 1000, 50},
        {0.0, 1000, 0},
        {10.0, 1000, -1},  // -0.5 -> -1
        {-10.0, 1000, 1},  // 0.5 -> 1
        {30.0, 1000, -2},  // -1.5 -> -2
        {9.0, 1000, 0},    // -0.45 -> 0
        {-9.9, 1000, 0},   // 0.495 -> 0
        {5.0, 10, -25},
        {1e12, 10, std::numeric_limits<std::int32_t>::min()},
        {-1e12, 10, std::numeric_limits<std::int32_t>::max()},
        {1000.0, 0, 0},  // no range, no position
        {1000.0, -50, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1000, 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(millivoltsToRaw(c.mv, c.mvPerDiv), c.expected)
            << c.mv << " mV at " << c.mvPerDiv << " mV/div";
    }
}

// From 50 mV/div up a screen unit is a whole number of millivolts, so nothing is lost.
TEST(Scales, ConversionsRoundTripOnCoarseRanges) {
    for (std::int32_t mvPerDiv : kRangeMvPerDiv) {
        // Finer ranges fail the round trip. At 25 mV/div, sample 1 becomes -1 mV, which converts
        // back to 2.
        if (mvPerDiv < 50)
            continue;
        // A step of 7 covers both signs and odd values across twice the screen height.
        for (std::int32_t sample = -400; sample <= 400; sample += 7) {
            EXPECT_EQ(millivoltsToRaw(rawToMillivolts(sample, mvPerDiv), mvPerDiv), sample)
                << "sample " << sample << " at " << mvPerDiv << " mV/div";
        }
    }
}

TEST(Scales, RangeIndexOfFindsTheTableEntryOrFallsBackToOneVolt) {
    for (std::int32_t i = 0; i < kRangeCount; ++i) {
        EXPECT_EQ(rangeIndexOf(kRangeMvPerDiv[static_cast<std::size_t>(i)]), i) << "index " << i;
    }
    for (std::int32_t mv : {1500, 0, -10, 1, 1000000, std::numeric_limits<std::int32_t>::min()}) {
        // Values missing from the table (1500, 0, a negative, 1, a large value, int32 minimum) all
        // map to index 6.
        EXPECT_EQ(rangeIndexOf(mv), 6) << mv << " mV/div";
    }
}

TEST(Scales, RangeMvPerDivFallsBackToOneVoltOutsideTheTable) {
    for (std::int32_t i = 0; i < kRangeCount; ++i) {
        EXPECT_EQ(rangeMvPerDiv(i), kRangeMvPerDiv[static_cast<std::size_t>(i)]) << "index " << i;
    }
    for (std::int32_t i : {-1, 15, 17, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max()}) {
        // Negative, past-the-end and extreme indices all give 1000 mV/div.
        EXPECT_EQ(rangeMvPerDiv(i), 1000) << "index " << i;
    }
}

TEST(Scales, TimeBaseAndSampleRate) {
    // The values match interval × points per screen / 12 divisions: 20 × 600 / 12 = 1000 us and 1
    // × 1200 / 12 = 100 us. Zero points or a zero interval gives 0.
    EXPECT_DOUBLE_EQ(timePerDivUs(600, 20.0), 1000.0);  // a live channel: interval x 50
    EXPECT_DOUBLE_EQ(timePerDivUs(1200, 1.0), 100.0);
    EXPECT_DOUBLE_EQ(timePerDivUs(0, 20.0), 0.0);
    EXPECT_DOUBLE_EQ(timePerDivUs(600, 0.0), 0.0);

    // The rate is 1e6 / interval, so 20 us gives 50000 samples per second; zero, negative and NaN
    // intervals give 0.
    EXPECT_DOUBLE_EQ(sampleRateSps(20.0), 50000.0);
    EXPECT_DOUBLE_EQ(sampleRateSps(0.5), 2000000.0);
    EXPECT_EQ(sampleRateSps(0.0), 0.0);
    EXPECT_EQ(sampleRateSps(-20.0), 0.0);
    EXPECT_EQ(sampleRateSps(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(Scales, ClampZeroPosKeepsTheLineOnScreen) {
    // The zero line is kept within 14 to 386, which is 14 units in from each edge of the 400-unit
    // screen, even for int32 extremes.
    static constexpr std::int32_t kCases[][2] = {
        {std::numeric_limits<std::int32_t>::min(), 14},
        {-5, 14},
        {13, 14},
        {14, 14},
        {15, 15},
        {200, 200},
        {385, 385},
        {386, 386},
        {387, 386},
        {std::numeric_limits<std::int32_t>::max(), 386},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(clampZeroPos(c[0]), c[1]) << "zero " << c[0];
}

}  // namespace
}  // namespace zivra
