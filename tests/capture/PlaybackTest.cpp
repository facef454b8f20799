#include "capture/Playback.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zivra {
namespace {

// Straight from the definition: per bucket, the first minimum and the first maximum in time
// order, one point when they are the same sample.
std::vector<std::int16_t> reference(const std::vector<std::int16_t>& s, std::int64_t start,
                                    std::int64_t width, std::int32_t buckets) {
    std::vector<std::int16_t> out;
    for (std::int64_t i = 0; i < buckets; ++i) {
        const std::int64_t from = start + width * i / buckets;
        const std::int64_t to = start + width * (i + 1) / buckets;
        if (from >= to)
            continue;
        std::int64_t mn = from;
        std::int64_t mx = from;
        for (std::int64_t k = from; k < to; ++k) {
            if (s[static_cast<std::size_t>(k)] < s[static_cast<std::size_t>(mn)])
                mn = k;
            if (s[static_cast<std::size_t>(k)] > s[static_cast<std::size_t>(mx)])
                mx = k;
        }
        out.push_back(s[static_cast<std::size_t>(std::min(mn, mx))]);
        if (mn != mx)
            out.push_back(s[static_cast<std::size_t>(std::max(mn, mx))]);
    }
    return out;
}

PlaybackFile fileOf(std::int32_t count, std::int32_t width, std::int32_t offset) {
    PlaybackFile f;
    f.fileName = L"a.csv";
    f.channelName = L"CH2";
    f.sampleIntervalUs = 2.0;
    f.mvPerDiv = 500;
    for (std::int32_t i = 0; i < count; ++i)
        f.samples.push_back(static_cast<std::int16_t>(i % 1000));
    f.windowWidth = width;
    f.windowOffset = offset;
    return f;
}

TEST(Playback, DecimationMatchesTheDefinition) {
    std::mt19937 rng(3);
    struct Shape {
        std::int64_t count, start, width;
        std::int32_t buckets;
        int valueSpan;  // small spans make many equal values
    };
    static const Shape kShapes[] = {
        {2400, 0, 2400, 600, 65536}, {100000, 1234, 77777, 600, 65536},
        {5000, 10, 4000, 600, 3},    {1000, 0, 1000, 600, 65536},
        {300, 0, 300, 600, 65536},   {64, 0, 64, 1, 2},
        {129, 0, 129, 1, 65536},     {200, 5, 190, 7, 1},
        {7000, 0, 7000, 3, 65536},   {20000, 3, 19000, 5, 3},
        {4096, 0, 4096, 2, 65536},
    };
    for (std::size_t row = 0; row < std::size(kShapes); ++row) {
        const Shape& s = kShapes[row];
        std::vector<std::int16_t> samples(static_cast<std::size_t>(s.count));
        for (auto& v : samples)
            v = static_cast<std::int16_t>(
                static_cast<int>(rng() % static_cast<unsigned>(s.valueSpan)) - s.valueSpan / 2);
        EXPECT_EQ(decimateMinMax(samples, s.start, s.width, s.buckets),
                  reference(samples, s.start, s.width, s.buckets))
            << "shape " << row;
    }
}

TEST(Playback, DecimationEdges) {
    const std::vector<std::int16_t> s = {5, 1, 9, 1, 9, 5};
    // One bucket: the first 1 (index 1) and the first 9 (index 2).
    EXPECT_EQ(decimateMinMax(s, 0, 6, 1), (std::vector<std::int16_t>{1, 9}));
    // The maximum before the minimum comes out first.
    EXPECT_EQ(decimateMinMax(s, 2, 2, 1), (std::vector<std::int16_t>{9, 1}));
    // A flat bucket gives one point.
    EXPECT_EQ(decimateMinMax({4, 4, 4}, 0, 3, 1), (std::vector<std::int16_t>{4}));
    // Windows reaching past the samples are cut; nothing for no buckets.
    EXPECT_EQ(decimateMinMax(s, 4, 100, 1), (std::vector<std::int16_t>{9, 5}));
    EXPECT_TRUE(decimateMinMax(s, 10, 5, 2).empty());
    EXPECT_TRUE(decimateMinMax(s, -3, 2, 2).size() == 2u);
    EXPECT_TRUE(decimateMinMax(s, 0, 6, 0).empty());
    EXPECT_TRUE(decimateMinMax({}, 0, 6, 600).empty());
}

TEST(Playback, ChannelOfTheWindow) {
    const PlaybackFile f = fileOf(5000, 300, 1000);
    const ChannelModel c = playbackChannel(f);
    EXPECT_EQ(c.name, L"CH2");
    EXPECT_EQ(c.pointsPerScreen, 300);
    EXPECT_EQ(c.sampleIntervalUs, 2.0);
    EXPECT_EQ(c.mvPerDiv, 500);
    EXPECT_DOUBLE_EQ(c.timePerDivUs(), 50.0);
    ASSERT_EQ(c.samples.size(), 300u);
    EXPECT_EQ(c.samples.front(), 0);  // sample 1000
    EXPECT_EQ(c.samples.back(), 299);
    // Everything else at its default.
    ChannelModel expected;
    expected.name = c.name;
    expected.pointsPerScreen = 300;
    expected.sampleIntervalUs = 2.0;
    expected.mvPerDiv = 500;
    expected.samples = c.samples;
    EXPECT_EQ(c, expected);

    // Up to 1200 samples are shown one by one; wider windows in 600 min/max buckets.
    EXPECT_EQ(playbackChannel(fileOf(5000, 1200, 0)).samples.size(), 1200u);
    const PlaybackFile wide = fileOf(5000, 2400, 100);
    const ChannelModel zoomedOut = playbackChannel(wide);
    EXPECT_EQ(zoomedOut.pointsPerScreen, 2400);
    EXPECT_EQ(zoomedOut.samples, decimateMinMax(wide.samples, 100, 2400, 600));
    EXPECT_EQ(zoomedOut.samples.size(), 1200u);  // a ramp: min and max in every bucket
}

TEST(Playback, PositionText) {
    EXPECT_EQ(playbackPositionText(fileOf(10000, 600, 0)), L"0.0%");
    EXPECT_EQ(playbackPositionText(fileOf(10000, 600, 9400)), L"100.0%");
    EXPECT_EQ(playbackPositionText(fileOf(1600, 600, 375)), L"37.5%");
    EXPECT_EQ(playbackPositionText(fileOf(3600, 600, 1)), L"0.0%");
    EXPECT_EQ(playbackPositionText(fileOf(300, 300, 0)), L"100.0%");
    EXPECT_EQ(playbackPositionText(fileOf(0, 1, 0)), L"100.0%");
}

}  // namespace
}  // namespace zivra
