#pragma once
// One channel shown in the waveform view: which source, which of its channels, and where its
// zero line sits.

#include <cstdint>

namespace zivra {

struct DisplayChannel {
    std::int32_t sourceIndex = 0;   // position in the view's source list
    std::int32_t channelIndex = 0;  // channel within that source
    std::int32_t zeroPos = 0;       // screen units from the top

    friend bool operator==(const DisplayChannel&, const DisplayChannel&) = default;
};

}  // namespace zivra
