/*
 * Tests buildDisplayList, which turns display sources into one flat entry per channel. Each source
 * gives a channel count plus stored zero positions keyed by channel, and each entry carries its
 * source index, channel index and zero-line position. Entries follow source order, then channel
 * order. A source with a zero or negative count adds no entries but still takes up its source
 * index. Zero lines that are not stored are spread using the total channel count over all sources.
 */
#include "engine/DisplayList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zivra {
namespace {

using Zeros = std::vector<std::int32_t>;

// Compares only the zero positions, so a mismatch prints as a short list of numbers.
Zeros zerosOf(const std::vector<DisplayChannel>& list) {
    Zeros z;
    for (const DisplayChannel& c : list)
        z.push_back(c.zeroPos);
    return z;
}

struct SpreadCase {
    std::int32_t channels;
    Zeros expected;
};

TEST(DisplayList, SpreadsZeroLinesEvenlyOverTheMiddle) {
    // The expected values fit 400·(i+2)/(n+3), truncated, for entry i of n channels; for n = 3,
    // entry 2 gives 1600/6 = 266.
    const SpreadCase kCases[] = {
        {1, {200}},
        {2, {160, 240}},
        {3, {133, 200, 266}},
        {4, {114, 171, 228, 285}},
    };
    for (const SpreadCase& c : kCases) {
        const auto list = buildDisplayList({DisplaySource{c.channels, {}}});
        EXPECT_EQ(zerosOf(list), c.expected) << c.channels << " channels";
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].sourceIndex, 0) << c.channels << " channels, entry " << i;
            EXPECT_EQ(list[i].channelIndex, static_cast<std::int32_t>(i))
                << c.channels << " channels, entry " << i;
        }
    }
}

TEST(DisplayList, NoChannelsGiveAnEmptyList) {
    EXPECT_TRUE(buildDisplayList({}).empty());
    EXPECT_TRUE(buildDisplayList({DisplaySource{0, {{0, 100}}}}).empty());
    EXPECT_TRUE(buildDisplayList({DisplaySource{-3, {}}}).empty());
}

TEST(DisplayList, StoredZerosWinUnlessNegative) {
    // Key 7 is past the four channels and is ignored. Key 3 stores 0, which is kept because only
    // negative values fall back to the spread.
    const auto list = buildDisplayList({DisplaySource{4, {{0, 300}, {1, -1}, {3, 0}, {7, 50}}}});
    // Entry 1's stored value is negative and entry 2 has none: both keep their spread place.
    EXPECT_EQ(zerosOf(list), (Zeros{300, 171, 228, 0}));
}

TEST(DisplayList, CountsEntriesOverAllSourcesInOrder) {
    const std::vector<DisplaySource> sources = {
        DisplaySource{2, {{1, 300}}},
        DisplaySource{1, {}},
        DisplaySource{0, {}},
        DisplaySource{2, {{0, -40}}},
    };
    // Fields are source index, channel index and zero position. The empty third source adds no
    // entry, but the fourth source still keeps index 3.
    const std::vector<DisplayChannel> expected = {
        {0, 0, 100},               // five channels: (400 i + 800) / 8
        {0, 1, 300},               // stored
        {1, 0, 200}, {3, 0, 250},  // negative stored zero ignored
        {3, 1, 300},
    };
    EXPECT_EQ(buildDisplayList(sources), expected);
}

TEST(DisplayList, IdenticalInputsGiveEqualLists) {
    const std::vector<DisplaySource> sources = {DisplaySource{3, {{2, 77}}}, DisplaySource{1, {}}};
    EXPECT_EQ(buildDisplayList(sources), buildDisplayList(sources));
    // Each of the three fields takes part in equality.
    EXPECT_NE((DisplayChannel{0, 1, 200}), (DisplayChannel{0, 1, 201}));
    EXPECT_NE((DisplayChannel{0, 1, 200}), (DisplayChannel{1, 1, 200}));
    EXPECT_NE((DisplayChannel{0, 1, 200}), (DisplayChannel{0, 0, 200}));
}

}  // namespace
}  // namespace zivra
