#pragma once
// Runs on the user-interface thread only.
//
// What the user changes on the current device tab from the keyboard, the mouse wheel, the top
// bar and the waveform view's drags: run and pause, trigger level and position, zero lines,
// range and time base steps. Every change is stored in the tab, sent to the device through its
// session's queue and given back to the views.

#include <cstdint>
#include <vector>

#include "engine/LevelLimitChannel.h"
#include "engine/MeasureCard.h"

#include "shell/DeviceController.h"

namespace zivra {

class TabCommands {
  public:
    explicit TabCommands(DeviceController& devices) : devices_(devices) {}

    // Run (or re-arm a single trigger) or pause; the tab's running flag follows only when the
    // session accepted the message.
    void setRunning(bool run);
    // Space: the opposite of the current tab's running flag.
    void toggleRunning();

    void onTriggerLevelCommitted(std::int32_t millivolts);
    void onTriggerPositionCommitted(std::int32_t position);
    void onZeroCommitted(std::int32_t tabId, std::int32_t channel, std::int32_t position);
    void onLevelLimitCommitted(std::int32_t channel, bool upper, std::int32_t millivolts);
    void onLevelHitsChanged(const std::vector<LevelLimitChannel>& hits);
    void onCursorCards(std::vector<MeasureCard> cards);
    void onXyOriginCommitted(std::int32_t tabId, std::int32_t index, std::int32_t x,
                             std::int32_t y);

    // Mouse wheel over the waveform: Shift steps channel 0's range, otherwise the time base.
    void wheelOverWaveform(int delta, bool shift);

    // The current tab's trigger level clamped to its trigger channel's visible range.
    std::int32_t clampedLevel(const DeviceTab& tab, std::int32_t millivolts) const;

  private:
    DeviceController& devices_;
};

}  // namespace zivra
