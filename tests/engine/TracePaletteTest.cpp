/*
 * Pins the eight-entry trace palette, the cyclic colour lookup for drawn channels, and the
 * panel-row lookup, which maps most indices, negative ones included, onto palette entries.
 */
#include "engine/TracePalette.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zivra {
namespace {

TEST(TracePalette, HoldsTheEightTraceColoursInOrder) {
    const std::array<std::uint32_t, 8> expected = {0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFFE91E63,
                                                   0xFF9C27B0, 0xFF00BCD4, 0xFFFFEB3B, 0xFF795548};
    EXPECT_EQ(kTracePalette, expected);
}

TEST(TracePalette, DrawnChannelsCycleThroughThePalette) {
    for (std::size_t j = 0; j < 20; ++j) {
        // The index wraps modulo eight, so 8 gives entry 0 and 19 gives entry 3.
        EXPECT_EQ(traceColor(j), kTracePalette[j % 8]) << "drawn index " << j;
    }
}

// Only index 1 breaks the cycle: 9 still gets entry 1's palette value, so the substitution applies
// to index 1 alone, and -1 lands on entry 0.
TEST(TracePalette, PanelRowsUseBlueAmberThenThePaletteByIndex) {
    static constexpr struct {
        std::int32_t index;
        std::uint32_t expected;
    } kCases[] = {
        {0, 0xFF2196F3},
        {1, 0xFFE8B33A},
        {2, 0xFFFF9800},
        {3, 0xFFE91E63},
        {7, 0xFF795548},
        {8, 0xFF2196F3},
        {9, 0xFF4CAF50},  // past eight the palette restarts,
                          // green included
        {10, 0xFFFF9800},
        {-1, 0xFF2196F3},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(panelRowColor(c.index), c.expected) << "channel index " << c.index;
    }
}

}  // namespace
}  // namespace zivra
