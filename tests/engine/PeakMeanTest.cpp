/*
 * Tests peakMean and levelStats, which convert raw samples to millivolts at the given mV/div.
 * peakMean reports peak-to-peak and mean; levelStats reports RMS, minimum and maximum. The cases
 * fit mV = −sample·mvPerDiv/50, so −50 at 1000 mV/div is +1000 mV. No samples, or a range of zero
 * or less, gives the default invalid result from both.
 */
#include "engine/PeakMean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zivra {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(PeakMean, MillivoltsOfTheSamplesAtTheRange) {
    struct Case {
        const char* name;
        Samples samples;
        std::int32_t mvPerDiv;
        double peakToPeak;
        double mean;
    };
    // In the unrounded case, 0, 1, 1 at 10 mV/div become 0, −0.2 and −0.2 mV, giving a
    // peak-to-peak of 0.2 and a mean of −0.4/3.
    const Case kCases[] = {
        {"-50, 0, 50 at 1 V/div", {-50, 0, 50}, 1000, 2000.0, 0.0},
        {"one division above zero", {-50, -50}, 1000, 0.0, 1000.0},
        {"samples point down", {10, 20}, 500, 100.0, -150.0},
        {"not rounded", {0, 1, 1}, 10, 0.2, -10.0 / 50 * 2 / 3},
        {"one sample", {-25}, 2000, 0.0, 1000.0},
        {"full scale at 500 V/div", {-32767, 32767}, 500000, 65534.0 * 10000, 0.0},
    };
    for (const Case& c : kCases) {
        const PeakMeanResult r = peakMean(c.samples, c.mvPerDiv);
        EXPECT_TRUE(r.valid) << c.name;
        EXPECT_DOUBLE_EQ(r.peakToPeakMv, c.peakToPeak) << c.name;
        EXPECT_DOUBLE_EQ(r.meanMv, c.mean) << c.name;
        // EXPECT_DOUBLE_EQ treats −0 and +0 as equal, so the sign bit is checked separately.
        EXPECT_FALSE(std::signbit(r.meanMv) && r.meanMv == 0) << c.name << ": no negative zero";
    }
}

TEST(PeakMean, NoResultWithoutSamplesOrRange) {
    const struct {
        const char* name;
        Samples samples;
        std::int32_t mvPerDiv;
    } kCases[] = {
        {"no samples", {}, 1000},
        {"range 0", {-50, 50}, 0},
        {"negative range", {-50, 50}, -1000},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(peakMean(c.samples, c.mvPerDiv), PeakMeanResult{}) << c.name;
        EXPECT_EQ(levelStats(c.samples, c.mvPerDiv), LevelStats{}) << c.name;
    }
}

TEST(LevelStats, RmsMinimumAndMaximumInMillivolts) {
    struct Case {
        const char* name;
        Samples samples;
        std::int32_t mvPerDiv;
        double rms;
        double min;
        double max;
    };
    // In the 3-4-5 case, −30 and 40 at 50 mV/div are 30 and −40 mV, so the RMS is √((900 +
    // 1600)/2) = √1250.
    const Case kCases[] = {
        {"symmetric square", {-50, 50, -50, 50}, 1000, 1000.0, -1000.0, 1000.0},
        {"DC line", {-25, -25, -25}, 1000, 500.0, 500.0, 500.0},
        {"zero line", {0, 0}, 1000, 0.0, 0.0, 0.0},
        {"3-4-5", {-30, 40}, 50, 35.355339059327378, -40.0, 30.0},
        {"one sample", {10}, 100, 20.0, -20.0, -20.0},
    };
    for (const Case& c : kCases) {
        const LevelStats s = levelStats(c.samples, c.mvPerDiv);
        EXPECT_TRUE(s.valid) << c.name;
        EXPECT_DOUBLE_EQ(s.rmsMv, c.rms) << c.name;
        EXPECT_DOUBLE_EQ(s.minMv, c.min) << c.name;
        EXPECT_DOUBLE_EQ(s.maxMv, c.max) << c.name;
        EXPECT_FALSE(std::signbit(s.minMv) && s.minMv == 0) << c.name << ": no negative zero";
    }
}

}  // namespace
}  // namespace zivra
