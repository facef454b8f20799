// Pure function; any thread.
#include "shell/TriggerClamp.h"

#include "engine/Scales.h"

namespace zivra {

std::int32_t clampTriggerLevel(std::int32_t levelMv, std::int32_t rangeIndex,
                               std::int32_t zeroPos) {
    // Worked in 64 bits so that the range times a screen position cannot overflow before the
    // division.
    const std::int64_t r = rangeMvPerDiv(rangeIndex);
    const std::int64_t z = zeroPos;
    const std::int64_t upper = r * z / kUnitsPerDiv;
    // The lower bound is the screen height left beyond the zero line, converted to mV and negated.
    const std::int64_t lower = -(kScreenHeightUnits - z) * r / kUnitsPerDiv;
    std::int64_t level = levelMv;
    if (level > upper)
        level = upper;
    if (level < lower)
        level = lower;
    return static_cast<std::int32_t>(level);
}

}  // namespace zivra
