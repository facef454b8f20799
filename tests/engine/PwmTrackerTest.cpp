#include "engine/PwmTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PwmAccuracy.h"
#include "SquareWave.h"

namespace zivra {
namespace {

using Samples = std::vector<std::int16_t>;
using test::framePhase;
using test::squareSamples;
using test::SquareWave;

// high samples at -100 (up), then low samples at +100, repeated, starting with the high phase.
Samples pulses(int high, int low, std::size_t count, int lowFirst = 0) {
    Samples out;
    for (int i = 0; i < lowFirst && out.size() < count; ++i)
        out.push_back(100);
    while (out.size() < count) {
        for (int i = 0; i < high && out.size() < count; ++i)
            out.push_back(-100);
        for (int i = 0; i < low && out.size() < count; ++i)
            out.push_back(100);
    }
    return out;
}

TEST(PwmTracker, QuarterDutyAfterFourWholePeriods) {
    // Falling edges at 10, 50, 90, 130, 170: the first has no low phase before it, so the fourth
    // whole period closes at sample 170.
    PwmTracker tracker;
    pwmFeed(tracker, pulses(10, 30, 170), 20.0);
    EXPECT_FALSE(tracker.valid) << "only three whole periods in 170 samples";

    tracker = PwmTracker{};
    pwmFeed(tracker, pulses(10, 30, 171), 20.0);
    ASSERT_TRUE(tracker.valid);
    EXPECT_DOUBLE_EQ(tracker.duty, 25.0);
    EXPECT_DOUBLE_EQ(tracker.frequency, 1e6 / (40 * 20.0));
    EXPECT_EQ(tracker.periods, 0) << "sums start again after a result";
    EXPECT_EQ(tracker.highSum, 0);
}

TEST(PwmTracker, FirstResultIsNotSmoothedLaterOnesAreEightPercentNew) {
    PwmTracker tracker;
    pwmFeed(tracker, pulses(10, 30, 171), 20.0);
    ASSERT_TRUE(tracker.valid);
    EXPECT_DOUBLE_EQ(tracker.duty, 25.0);
    EXPECT_DOUBLE_EQ(tracker.frequency, 1250.0);

    // 10 high / 10 low: 50 % at 2500 Hz measured, shown 8 % of that and 92 % of the old value.
    pwmFeed(tracker, pulses(10, 10, 91), 20.0);
    EXPECT_DOUBLE_EQ(tracker.duty, 0.08 * 50.0 + 0.92 * 25.0);
    EXPECT_DOUBLE_EQ(tracker.frequency, 0.08 * 2500.0 + 0.92 * 1250.0);
    EXPECT_DOUBLE_EQ(tracker.smoothedDuty, tracker.duty);
    EXPECT_DOUBLE_EQ(tracker.smoothedFrequency, tracker.frequency);
}

TEST(PwmTracker, APeriodCutByTheFrameStartIsNotCounted) {
    // Each frame starts 15 samples into a low phase. Counting that cut low phase would give
    // 40 / (40 + 105) = 27.6 % for the first result.
    PwmTracker tracker;
    pwmFeed(tracker, pulses(10, 30, 15 + 171, 15), 20.0);
    ASSERT_TRUE(tracker.valid);
    EXPECT_DOUBLE_EQ(tracker.duty, 25.0);
    EXPECT_DOUBLE_EQ(tracker.frequency, 1250.0);
}

TEST(PwmTracker, PeriodsSpanningTwoFramesAreNotCounted) {
    // Three whole periods per frame: the sums carry over, the edge state does not, so the
    // fourth period comes from the second frame and no period joins the two frames.
    PwmTracker tracker;
    pwmFeed(tracker, pulses(10, 30, 131), 20.0);
    EXPECT_EQ(tracker.periods, 3);
    EXPECT_FALSE(tracker.valid);
    // A cut low phase, a high phase with no whole low phase before it, a whole low phase and a
    // high phase cut by the frame end: nothing to count.
    pwmFeed(tracker, pulses(10, 30, 75, 25), 20.0);
    EXPECT_EQ(tracker.periods, 3);
    // The same with the last falling edge inside the frame: the fourth period.
    pwmFeed(tracker, pulses(10, 30, 76, 25), 20.0);
    ASSERT_TRUE(tracker.valid);
    EXPECT_DOUBLE_EQ(tracker.duty, 25.0);
    EXPECT_DOUBLE_EQ(tracker.frequency, 1250.0);
}

struct KnownWaveCase {
    const char* name;
    SquareWave wave;
};

// Over many frames at varying phases every result lies within what whole-sample edges allow.
TEST(PwmTracker, MeasuresSquareWavesWithinTheSampleResolution) {
    const KnownWaveCase kCases[] = {
        {"1 kHz 25 % at 20 us", {1000.0, 25.0, 20.0, 100}},
        {"1 kHz 50 % at 20 us", {1000.0, 50.0, 20.0, 100}},
        {"2.5 kHz 70 % at 20 us", {2500.0, 70.0, 20.0, 100}},
        {"50 kHz 30 % at 1 us", {50000.0, 30.0, 1.0, 100}},
        {"20 kHz 10 % at 0.5 us", {20000.0, 10.0, 0.5, 100}},
        {"100 Hz 40 % at 100 us", {100.0, 40.0, 100.0, 100}},
        {"12.5 kHz 50 % at 10 us (8 samples)", {12500.0, 50.0, 10.0, 100}},
        {"clipped at full scale", {1000.0, 25.0, 20.0, 32767}},
        {"small but above the flat limit", {1000.0, 25.0, 20.0, 2}},
    };
    for (const KnownWaveCase& c : kCases) {
        const double period = 1e6 / (c.wave.frequencyHz * c.wave.intervalUs);
        PwmTracker tracker;
        for (int k = 0; k < 30; ++k) {
            pwmFeed(tracker, squareSamples(c.wave, 600, framePhase(k)), c.wave.intervalUs);
            if (!tracker.valid)
                continue;
            EXPECT_LE(std::fabs(tracker.frequency / c.wave.frequencyHz - 1.0),
                      test::frequencyErrorBound(period))
                << c.name << ", frame " << k;
            EXPECT_LE(std::fabs(tracker.duty - c.wave.dutyPercent),
                      test::dutyErrorBoundPoints(period))
                << c.name << ", frame " << k;
        }
        EXPECT_TRUE(tracker.valid) << c.name;
    }
}

TEST(PwmTracker, NoiseInsideTheDeadBandMakesNoEdges) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-8, 8);  // the dead band is +-20 at span 200
    SquareWave wave{1000.0, 25.0, 20.0, 100};
    PwmTracker tracker;
    for (int k = 0; k < 10; ++k) {
        Samples s = squareSamples(wave, 600, framePhase(k));
        for (auto& v : s)
            v = static_cast<std::int16_t>(v + noise(rng));
        pwmFeed(tracker, s, 20.0);
    }
    ASSERT_TRUE(tracker.valid);
    EXPECT_NEAR(tracker.frequency, 1000.0, 1000.0 * test::frequencyErrorBound(50));
    EXPECT_NEAR(tracker.duty, 25.0, test::dutyErrorBoundPoints(50));
}

TEST(PwmTracker, SignalsWithoutUsableEdgesGiveNoResult) {
    struct Case {
        const char* name;
        Samples samples;
        double intervalUs;
    };
    Samples flat;  // swings by 2 units: below the 3-unit span of a signal
    for (int i = 0; i < 600; ++i)
        flat.push_back(static_cast<std::int16_t>(i % 20 < 10 ? -1 : 1));
    const Case kCases[] = {
        {"no samples", {}, 20.0},
        {"one sample", {-100}, 20.0},
        {"all samples equal", Samples(600, -80), 20.0},
        {"flat line", flat, 20.0},
        {"interval 0", pulses(10, 30, 600), 0.0},
        {"negative interval", pulses(10, 30, 600), -20.0},
        {"interval not a number", pulses(10, 30, 600), std::numeric_limits<double>::quiet_NaN()},
        {"infinite interval", pulses(10, 30, 600), std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : kCases) {
        PwmTracker tracker;
        for (int frame = 0; frame < 3; ++frame)
            pwmFeed(tracker, c.samples, c.intervalUs);
        EXPECT_FALSE(tracker.valid) << c.name;
        EXPECT_EQ(tracker.periods, 0) << c.name;
        EXPECT_EQ(tracker.highSum + tracker.lowSum, 0) << c.name;
    }
}

TEST(PwmTracker, CrossingTheThresholdByLessThanTheHysteresisMakesNoEdge) {
    // A signal between -100 and 100 moves the threshold towards 0 (a quarter of the way at each
    // falling edge) and leaves a dead band of +-20.
    PwmTracker tracker;
    pwmFeed(tracker, pulses(10, 30, 600), 20.0);
    ASSERT_TRUE(tracker.valid);
    ASSERT_LT(std::fabs(tracker.threshold), 1.0);
    const PwmTracker before = tracker;
    Samples small;
    for (int i = 0; i < 600; ++i)
        small.push_back(static_cast<std::int16_t>(i % 20 < 10 ? -19 : 19));
    pwmFeed(tracker, small, 20.0);
    EXPECT_EQ(tracker.levelState, 0) << "no sample left the dead band";
    EXPECT_EQ(tracker.threshold, before.threshold);
    EXPECT_EQ(tracker.high, before.high);
    EXPECT_FALSE(tracker.valid) << "a frame without edges ends the result";
}

TEST(PwmTracker, AFrameWithoutEdgesEndsTheShownResult) {
    PwmTracker tracker;
    pwmFeed(tracker, pulses(10, 30, 600), 20.0);
    ASSERT_TRUE(tracker.valid);
    // The probe comes off: a flat line at the zero level.
    pwmFeed(tracker, Samples(600, 0), 20.0);
    EXPECT_FALSE(tracker.valid) << "a stale 25 % / 1250 Hz must not stay on the card";
    // The signal returns at 50 %: its first result is not smoothed with the old one.
    pwmFeed(tracker, pulses(20, 20, 600), 20.0);
    ASSERT_TRUE(tracker.valid);
    EXPECT_DOUBLE_EQ(tracker.duty, 50.0);
    EXPECT_DOUBLE_EQ(tracker.frequency, 1250.0);
    // Frames too short to hold an edge leave the result alone.
    pwmFeed(tracker, Samples{100}, 20.0);
    pwmFeed(tracker, Samples{}, 20.0);
    EXPECT_TRUE(tracker.valid);
}

TEST(PwmTracker, VirtualEntryIntervalComesFromThePointsPerScreen) {
    ChannelModel entry;
    entry.pointsPerScreen = 600;
    entry.sampleIntervalUs = 20.0;
    entry.samples = pulses(10, 30, 1200);  // twice the points: each sample is 10 us apart
    EXPECT_DOUBLE_EQ(entrySampleIntervalUs(entry), 10.0);
    const PwmTracker once = pwmOnce(entry);
    ASSERT_TRUE(once.valid);
    EXPECT_DOUBLE_EQ(once.frequency, 1e6 / (40 * 10.0));
    EXPECT_DOUBLE_EQ(once.smoothedDuty, once.duty) << "a single result, not smoothed";

    entry.samples.clear();
    EXPECT_EQ(entrySampleIntervalUs(entry), 0.0);
    EXPECT_FALSE(pwmOnce(entry).valid);
    entry.samples = pulses(10, 30, 600);
    entry.sampleIntervalUs = 0.0;
    EXPECT_FALSE(pwmOnce(entry).valid);
    entry.sampleIntervalUs = 20.0;
    entry.pointsPerScreen = 0;
    EXPECT_FALSE(pwmOnce(entry).valid);
}

}  // namespace
}  // namespace zivra
