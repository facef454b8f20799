#pragma once
// Trace colours (ARGB) of the waveform view and the left panel's channel rows.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zivra {

inline constexpr std::array<std::uint32_t, 8> kTracePalette = {
    0xFF2196F3,  // blue
    0xFF4CAF50,  // green
    0xFFFF9800,  // orange
    0xFFE91E63,  // pink
    0xFF9C27B0,  // purple
    0xFF00BCD4,  // cyan
    0xFFFFEB3B,  // yellow
    0xFF795548,  // brown
};

// Colour of the drawnIndex-th drawn channel over all sources.
std::uint32_t traceColor(std::size_t drawnIndex);

// Colour of a left-panel channel row: blue, amber, then the palette by channel index.
std::uint32_t panelRowColor(std::int32_t channelIndex);

}  // namespace zivra
