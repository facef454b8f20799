#pragma once
// Address of one channel: a device tab's id (0 = the virtual channel set) and a channel index.

#include <cstdint>

namespace zivra {

struct SynthSource {
    std::int32_t deviceId = 0;
    std::int32_t channelIndex = 0;

    friend bool operator==(const SynthSource&, const SynthSource&) = default;
};

}  // namespace zivra
