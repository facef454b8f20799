/*
 * Runs the accuracy harness from PwmAccuracy.h. The first test checks that, for two duty cycles
 * and three sample intervals, every measured cell stays within the whole-sample error bounds. The
 * second checks that the frequency list runs from 10 Hz up to each interval's
 * eight-samples-per-period limit.
 */
#include "PwmAccuracy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zivra::test {
namespace {

const std::vector<double> kIntervalsUs = {1.0, 20.0, 500.0};

// Every generated wave with at least 8 samples per period is measured within the bounds of
// whole-sample edges, and measured at all while a frame holds three periods.
TEST(PwmAccuracy, WithinTheSampleResolutionWhereEightSamplesPerPeriodRemain) {
    for (const double dutyPercent : {30.0, 50.0}) {
        for (const double us : kIntervalsUs) {
            for (const double f : accuracyFrequencies(kIntervalsUs)) {
                const AccuracyCell c = measureSquareWave(f, dutyPercent, us);
                // The 1e-9 slack keeps a limit frequency whose floating-point samples-per-period
                // lands a hair below 8 from being skipped.
                if (c.samplesPerPeriod < 8.0 - 1e-9)
                    continue;
                // At most 200 samples per period (three periods in a 600-sample frame) must give a
                // result; longer periods are only checked if they happen to be measured.
                if (c.samplesPerPeriod * 3.0 <= kAccuracyFrameLength) {
                    EXPECT_TRUE(c.measured) << f << " Hz at " << us << " us, duty " << dutyPercent;
                }
                if (!c.measured)
                    continue;
                EXPECT_LE(c.anyFrequencyError, frequencyErrorBound(c.samplesPerPeriod))
                    << f << " Hz at " << us << " us, duty " << dutyPercent;
                EXPECT_LE(c.anyDutyErrorPoints, dutyErrorBoundPoints(c.samplesPerPeriod))
                    << f << " Hz at " << us << " us, duty " << dutyPercent;
            }
        }
    }
}

TEST(PwmAccuracy, TableHasARowPerFrequencyAndTheLimits) {
    const auto f = accuracyFrequencies(kIntervalsUs);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.front(), 10.0);
    // Each limit is 1e6 / (8 samples × interval): 125000 Hz at 1 us, 6250 Hz at 20 us, 250 Hz at
    // 500 us.
    EXPECT_EQ(f.back(), 125000.0) << "8 samples per period at 1 us";
    EXPECT_NE(std::find(f.begin(), f.end(), 6250.0), f.end()) << "the limit at 20 us";
    EXPECT_NE(std::find(f.begin(), f.end(), 250.0), f.end()) << "the limit at 500 us";
}

}  // namespace
}  // namespace zivra::test
