#pragma once
// Pure function; any thread.

#include <cstdint>

namespace zivra {

// Keeps a trigger level on the screen of its channel: with R the range (mV/div) of the range
// index (1000 outside the table) and Z the channel's zero line in screen units, at most
// R * Z / 50 and at least -(400 - Z) * R / 50, the upper limit applied first.
std::int32_t clampTriggerLevel(std::int32_t levelMv, std::int32_t rangeIndex, std::int32_t zeroPos);

}  // namespace zivra
