/*
 * Checks that DeviceMeasurements keeps one PWM tracker per channel of each fed snapshot and
 * computes levels only for the channel chosen in its switches. It keeps that choice inside the
 * current channel count and restarts a channel's tracker when its reported range changes. It also
 * copies trackers and switches into a view.
 */
#include "engine/DeviceMeasurements.h"

#include <gtest/gtest.h>

#include <vector>

namespace zivra {
namespace {

// A snapshot of count channels; channel i carries a 10-high/30-low square of amplitude
// 50 x (i + 1) units at 1000 mV/div.
std::vector<ChannelModel> snapshot(int count, std::size_t samples = 600) {
    // Samples 0 to 9 of every 40 are -a and the other 30 are +a, which the trackers read as a 25
    // percent duty.
    std::vector<ChannelModel> out(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        out[c].mvPerDiv = 1000;
        for (std::size_t i = 0; i < samples; ++i) {
            const auto a = static_cast<std::int16_t>(50 * (c + 1));
            out[c].samples.push_back(static_cast<std::int16_t>(i % 40 < 10 ? -a : a));
        }
    }
    return out;
}

TEST(DeviceMeasurements, EveryChannelsTrackerIsFedThePeakMeanOnlyTheMeasuredOne) {
    DeviceMeasurements m;
    // Channel 1 is measured. Its square runs from -100 to +100, 200 units or 4 divisions at 1000
    // mV/div, hence 4000 mV peak to peak.
    m.switches = MeasureSwitches{1, true, true, false};
    m.feedFrame(snapshot(3), 20.0);
    ASSERT_EQ(m.trackers().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(m.trackers()[i].valid) << "channel " << i;
        EXPECT_DOUBLE_EQ(m.trackers()[i].duty, 25.0) << "channel " << i;
    }
    EXPECT_TRUE(m.levels().valid);
    EXPECT_DOUBLE_EQ(m.levels().peakToPeakMv, 4000.0) << "channel 2's amplitude";
    ASSERT_NE(m.measuredTracker(), nullptr);
    EXPECT_EQ(m.measuredTracker(), &m.trackers()[1]);

    m.switches.peakToPeakOn = false;
    m.feedFrame(snapshot(3), 20.0);
    EXPECT_FALSE(m.levels().valid) << "levels off";
}

TEST(DeviceMeasurements, ChangingChannelCountsNeverLeaveTheMeasuredChannelOutside) {
    DeviceMeasurements m;
    m.switches = MeasureSwitches{3, true, true, true};
    // Counts shrink below the chosen channel, drop to zero and grow again. Each frame must leave
    // the measured index inside the count, ending at 0 after the one-channel frame.
    const int kCounts[] = {4, 2, 0, 5, 1};
    for (const int count : kCounts) {
        m.feedFrame(snapshot(count), 20.0);
        EXPECT_EQ(m.trackers().size(), static_cast<std::size_t>(count)) << count;
        EXPECT_EQ(m.trackerRangesMv().size(), static_cast<std::size_t>(count)) << count;
        if (count > 0) {
            EXPECT_LT(m.switches.channel, count) << count;
            EXPECT_NE(m.measuredTracker(), nullptr) << count;
            EXPECT_TRUE(m.levels().valid) << count;
        } else {
            EXPECT_EQ(m.measuredTracker(), nullptr);
            EXPECT_FALSE(m.levels().valid);
        }
    }
    EXPECT_EQ(m.switches.channel, 0);
}

TEST(DeviceMeasurements, ARangeChangeRestartsThatChannelsTracker) {
    DeviceMeasurements m;
    m.switches.pwmOn = true;
    m.feedFrame(snapshot(2), 20.0);
    // The first frame fed the trackers while ranges were unknown as 0, so a report of 1000 differs
    // and restarts both.
    m.rangesReported(std::vector<std::int32_t>{1000, 1000});
    EXPECT_FALSE(m.trackers()[0].valid) << "first report: ranges were unknown (0)";
    m.feedFrame(snapshot(2), 20.0);
    ASSERT_TRUE(m.trackers()[0].valid);
    ASSERT_TRUE(m.trackers()[1].valid);

    // Only channel 1's range changes, so only its tracker is reset to a default PwmTracker.
    m.rangesReported(std::vector<std::int32_t>{1000, 2000});
    EXPECT_TRUE(m.trackers()[0].valid) << "same range: kept";
    EXPECT_EQ(m.trackers()[1], PwmTracker{});
    EXPECT_EQ(m.trackerRangesMv(), (std::vector<std::int32_t>{1000, 2000}));
    // A report for more channels than are known touches only the known ones.
    m.rangesReported(std::vector<std::int32_t>{1000, 2000, 500});
    EXPECT_EQ(m.trackers().size(), 2u);
}

TEST(DeviceMeasurements, FramesWithoutSamplesOrIntervalGiveNoResults) {
    DeviceMeasurements m;
    m.switches = MeasureSwitches{0, true, true, true};
    m.feedFrame(snapshot(1, 0), 20.0);
    EXPECT_FALSE(m.levels().valid);
    // One sample is enough for a level but not for a PWM tracker; frames with a zero or negative
    // interval leave the tracker invalid.
    m.feedFrame(snapshot(1, 1), 20.0);
    EXPECT_TRUE(m.levels().valid) << "one sample has a level";
    EXPECT_FALSE(m.trackers()[0].valid);
    m.feedFrame(snapshot(1), 0.0);
    m.feedFrame(snapshot(1), -1.0);
    EXPECT_FALSE(m.trackers()[0].valid);

    const std::vector<std::wstring> names{L"CH1"};
    const DeviceMeasureView view = m.view(names);
    EXPECT_EQ(view.trackers.size(), 1u);
    EXPECT_EQ(view.switches, m.switches);
}

}  // namespace
}  // namespace zivra
