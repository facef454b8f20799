#pragma once
// Value type; the callbacks run on the user-interface thread.
//
// What the waveform view reports to its owner. The view never changes a device or a stored
// setting itself: every committed drag and every paint's results come out through these.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/LevelLimitChannel.h"
#include "engine/MeasureCard.h"

namespace zivra {

struct WaveformCallbacks {
    // The level marker was dragged and released (mV).
    std::function<void(std::int32_t level)> onTriggerLevelCommitted;
    // The position marker was dragged and released (0..600).
    std::function<void(std::int32_t position)> onTriggerPositionCommitted;
    // After every paint in which the current source is among the sources.
    std::function<void(const std::vector<MeasureCard>& cards)> onCursorCards;
    // One entry per channel of the current (device) source, when the hit flags changed.
    std::function<void(const std::vector<LevelLimitChannel>& hits)> onLevelHitsChanged;
    // A limit line was dragged and released: channel within its source, upper or lower, mV.
    std::function<void(std::int32_t channel, bool upper, std::int32_t millivolts)>
        onLevelLimitCommitted;
    // A zero tab was dragged and released: source id, channel, zero position (14..386).
    std::function<void(std::int32_t sourceId, std::int32_t channel, std::int32_t zeroPos)>
        onZeroCommitted;
    // An XY origin was dragged and released: source id, channel, origin in screen units.
    std::function<void(std::int32_t sourceId, std::int32_t channel, std::int32_t x, std::int32_t y)>
        onXyOriginCommitted;
};

}  // namespace zivra
