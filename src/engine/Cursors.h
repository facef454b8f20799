#pragma once
// Readout cards of the two cursors, A and B: times of the vertical lines or voltages of the
// horizontal lines. Pure; the waveform view calls it on the user-interface thread after a paint.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ChannelModel.h"
#include "engine/MeasureCard.h"

namespace zivra {

// Cursor modes as the tabs and the view store them.
inline constexpr std::int32_t kCursorOff = 0;
inline constexpr std::int32_t kCursorTime = 1;
inline constexpr std::int32_t kCursorVoltage = 2;

// Time positions are fractions of the plot width x 10000; levels are screen units from the top.
inline constexpr std::int32_t kCursorTimeFull = 10000;
inline constexpr std::int32_t kCursorDefaultATime = 3333;
inline constexpr std::int32_t kCursorDefaultBTime = 6666;
inline constexpr std::int32_t kCursorDefaultALevel = 150;
inline constexpr std::int32_t kCursorDefaultBLevel = 250;

// Microseconds from the left plot edge to a cursor time position when pointsPerScreen samples
// sampleIntervalUs apart span the plot; 0 when the interval is not positive.
double cursorTimeUs(std::int32_t position, std::int32_t pointsPerScreen, double sampleIntervalUs);

// The readout cards, in bar order. Off: none. Voltage: A, B, "ΔV" of the channel at
// channelPosition in channels, relative to its zero line at mvPerDiv ("--" each when the
// position lies outside the list). Time (any other mode): A, B, "ΔT", "1/ΔT".
std::vector<MeasureCard> cursorCards(std::span<const ChannelModel> channels, std::int32_t mode,
                                     double aTimeUs, double bTimeUs, std::int32_t aLevel,
                                     std::int32_t bLevel, std::int32_t mvPerDiv,
                                     std::int32_t channelPosition);

}  // namespace zivra
