#include "engine/TracePalette.h"

namespace zivra {

std::uint32_t traceColor(std::size_t drawnIndex) {
    return kTracePalette[drawnIndex % kTracePalette.size()];
}

std::uint32_t panelRowColor(std::int32_t channelIndex) {
    constexpr std::uint32_t kAmber = 0xFFE8B33A;
    // No row has a negative index; give one the first row's colour rather than index outside
    // the palette.
    if (channelIndex <= 0)
        return kTracePalette[0];
    if (channelIndex == 1)
        return kAmber;
    return kTracePalette[static_cast<std::size_t>(channelIndex) % kTracePalette.size()];
}

}  // namespace zivra
