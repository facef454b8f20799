/*
 * Pins down ChannelModel's default values and how time per division follows from points per screen
 * and sample interval. It also checks that a copy owns its own samples and ring buffer, and that
 * SynthSource equality compares both of its fields.
 */
#include "engine/ChannelModel.h"

#include <gtest/gtest.h>

#include "engine/SynthSource.h"

namespace zivra {
namespace {

TEST(ChannelModel, DefaultsDescribeAnEmptyOneVoltChannel) {
    const ChannelModel c;
    EXPECT_TRUE(c.name.empty());
    EXPECT_EQ(c.color, 0xFFFFFFFFu);
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.pointsPerScreen, 600);
    EXPECT_EQ(c.zeroPos, 200);
    EXPECT_EQ(c.rangeIndex, 6);
    EXPECT_EQ(c.sampleIntervalUs, 0.0);
    EXPECT_EQ(c.mvPerDiv, 0);
    EXPECT_TRUE(c.samples.empty());
    EXPECT_TRUE(c.samplesY.empty());
    EXPECT_EQ(c.mvPerDivY, 0);
    EXPECT_EQ(c.xyOriginX, -1);
    EXPECT_EQ(c.xyOriginY, -1);
    EXPECT_TRUE(c.ring.codes.empty());
    EXPECT_TRUE(c.ring.frame.empty());
    EXPECT_EQ(c.ring.frameLength, 0);
}

// The expected values match points times interval spread over 12 divisions: 600 × 20 µs / 12 =
// 1000 µs and 1200 × 20 µs / 12 = 2000 µs, while a zero interval gives zero.
TEST(ChannelModel, TimePerDivisionFollowsPointsAndInterval) {
    ChannelModel c;
    c.sampleIntervalUs = 20.0;
    EXPECT_DOUBLE_EQ(c.timePerDivUs(), 1000.0);
    c.pointsPerScreen = 1200;
    EXPECT_DOUBLE_EQ(c.timePerDivUs(), 2000.0);
    c.sampleIntervalUs = 0.0;
    EXPECT_DOUBLE_EQ(c.timePerDivUs(), 0.0);
}

// Snapshots are copies that readers use after the owner's lock is gone.
TEST(ChannelModel, CopiesAreDeep) {
    ChannelModel original;
    original.name = L"CH1";
    original.samples = {1, 2, 3};
    original.ring.setLength(4);
    original.ring.setScale(-1.0, 0.0);

    // After setLength(4) the original's frame is four zeros with nothing filled; appending to and
    // rendering the copy must leave that untouched.
    ChannelModel copy = original;
    ASSERT_EQ(copy, original);
    copy.samples[0] = 99;
    copy.ring.append(std::int16_t{5});
    copy.ring.render();

    EXPECT_EQ(original.samples, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(original.ring.frame, std::vector<std::int16_t>(4, 0));
    EXPECT_EQ(original.ring.filled, 0u);
    EXPECT_NE(copy, original);
}

TEST(SynthSource, ComparesBothFields) {
    EXPECT_EQ((SynthSource{3, 1}), (SynthSource{3, 1}));
    EXPECT_NE((SynthSource{3, 1}), (SynthSource{3, 2}));
    EXPECT_NE((SynthSource{3, 1}), (SynthSource{0, 1}));
    EXPECT_EQ(SynthSource{}, (SynthSource{0, 0}));
}

}  // namespace
}  // namespace zivra
