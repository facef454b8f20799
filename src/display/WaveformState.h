#pragma once
// Value type; user-interface thread.
//
// What the waveform view holds besides its sources: the trigger, cursor and limit settings it
// was given, and the drags in progress with their values.

#include <cstdint>
#include <vector>

#include "engine/Cursors.h"
#include "engine/LevelLimitChannel.h"

namespace zivra {

enum class TriggerDrag : std::uint8_t { none, position, level };
enum class CursorDrag : std::uint8_t { none, aTime, bTime, aLevel, bLevel };
enum class LimitDrag : std::uint8_t { none, upper, lower };

struct WaveformState {
    std::int32_t currentSource = -1;  // id of the source whose channels can be dragged

    std::int32_t triggerLevel = 0;       // mV
    std::int32_t triggerPosition = 300;  // 0..600
    std::int32_t triggerChannel = 0;     // channel index within the current source
    TriggerDrag triggerDrag = TriggerDrag::none;
    std::int32_t draggedLevel = 0;
    std::int32_t draggedPosition = 300;

    std::int32_t cursorMode = kCursorOff;
    std::int32_t cursorChannel = 0;
    std::int32_t cursorATime = kCursorDefaultATime;  // 0..10000 of the plot width
    std::int32_t cursorBTime = kCursorDefaultBTime;
    std::int32_t cursorALevel = kCursorDefaultALevel;  // screen units from the top
    std::int32_t cursorBLevel = kCursorDefaultBLevel;
    CursorDrag cursorDrag = CursorDrag::none;

    std::vector<LevelLimitChannel> levelLimits;  // one per channel of the current source
    LimitDrag limitDrag = LimitDrag::none;
    std::int32_t limitDragChannel = -1;  // index in the drawn list
    std::int32_t draggedLimit = 0;       // mV

    std::int32_t zeroDragChannel = -1;  // index in the drawn list; -1: no zero or origin drag
    bool dragIsXy = false;              // the drag moves an XY origin
    std::int32_t draggedZero = 0;
    std::int32_t draggedOriginX = 0;
    std::int32_t draggedOriginY = 0;

    bool anyDrag() const {
        return triggerDrag != TriggerDrag::none || cursorDrag != CursorDrag::none ||
               limitDrag != LimitDrag::none || zeroDragChannel >= 0;
    }
};

}  // namespace zivra
