#pragma once
// Upper and lower voltage limits of one channel ("overflow detection"): defaults, bounds and the
// check of a channel's samples against them. Value type and pure functions; callable from any
// thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ChannelModel.h"

namespace zivra {

struct LevelLimitChannel {
    bool upperOn = false;
    bool lowerOn = false;
    std::int32_t upper = 0;  // mV
    std::int32_t lower = 0;  // mV
    bool upperHit = false;   // some sample lies above the upper limit
    bool lowerHit = false;   // some sample lies below the lower limit

    friend bool operator==(const LevelLimitChannel&, const LevelLimitChannel&) = default;
};

// Both limits two divisions from the zero line at rangeMv (mV/div), both off, no hits.
LevelLimitChannel defaultLevelLimits(std::int32_t rangeMv);

// Keeps each limit between the zero line (at zeroPos, screen units from the top) and its edge
// of the screen: upper in 0 .. zeroPos x rangeMv / 50, lower in -(400 - zeroPos) x rangeMv / 50
// .. 0. A zero position outside the screen is taken at the nearer edge.
LevelLimitChannel boundLevelLimits(LevelLimitChannel limits, std::int32_t zeroPos,
                                   std::int32_t rangeMv);

struct LevelHits {
    bool upper = false;
    bool lower = false;
    std::size_t scanned = 0;  // samples looked at before the answer was known

    friend bool operator==(const LevelHits&, const LevelHits&) = default;
};

// Whether any sample of a visible channel, converted at rangeMv, lies above the upper or below
// the lower limit (only limits that are on). Stops at the first sample once both are hit.
LevelHits evaluateLevelLimits(const ChannelModel& channel, std::int32_t rangeMv,
                              const LevelLimitChannel& limits);

// The view's per-channel list: channelCount entries, all off and zero except the one at
// limitChannel (clamped into the list), which is limits. Empty for no channels.
std::vector<LevelLimitChannel> levelLimitList(std::int32_t channelCount, std::int32_t limitChannel,
                                              const LevelLimitChannel& limits);

}  // namespace zivra
