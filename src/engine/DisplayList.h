#pragma once
// Builds the list of displayed channels and their zero lines. Pure; callable from any thread.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/DisplayChannel.h"

namespace zivra {

// One source of channels in display order (a device tab, then the virtual channel set).
struct DisplaySource {
    std::int32_t channelCount = 0;
    std::map<std::int32_t, std::int32_t> storedZeros;  // channel index -> zero position
};

// One entry per channel of every source, in source and channel order. A channel keeps its
// stored zero when it has one that is not negative; the others are spread evenly over the
// middle of the screen by their running position among all channels.
std::vector<DisplayChannel> buildDisplayList(const std::vector<DisplaySource>& sources);

}  // namespace zivra
