/*
 * Pure helpers for one channel's level limits. Defaults are placed two divisions from zero. Bounds
 * keep each limit between the zero line and its screen edge. The evaluation scans samples
 * converted to millivolts. The list helper spreads one limit record into a per-channel list.
 * 64-bit intermediates are saturated back to int32 so extreme ranges cannot wrap.
 */
#include "engine/LevelLimitChannel.h"

#include <algorithm>
#include <limits>

#include "engine/Scales.h"

namespace zivra {
namespace {

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

LevelLimitChannel defaultLevelLimits(std::int32_t rangeMv) {
    LevelLimitChannel limits;
    // For example, rangeMv 1000 gives upper 2000 and lower -2000. For a huge range both values
    // saturate at the int32 limits.
    limits.upper = saturate(2 * static_cast<std::int64_t>(rangeMv));
    limits.lower = saturate(-2 * static_cast<std::int64_t>(rangeMv));
    return limits;
}

LevelLimitChannel boundLevelLimits(LevelLimitChannel limits, std::int32_t zeroPos,
                                   std::int32_t rangeMv) {
    // A negative range is taken as 0, which collapses both bounds, and therefore both limits, to
    // 0.
    const std::int64_t z = std::clamp<std::int32_t>(zeroPos, 0, kScreenHeightUnits);
    const std::int64_t r = std::max<std::int32_t>(rangeMv, 0);
    // With zeroPos 200, rangeMv 1000 and the header's 400 units and 50 units per division,
    // upperMax = 200*1000/50 = 4000 and lowerMin = -(200*1000/50) = -4000.
    const std::int32_t upperMax = saturate(z * r / kUnitsPerDiv);
    const std::int32_t lowerMin = saturate(-(kScreenHeightUnits - z) * r / kUnitsPerDiv);
    // The upper limit never goes below 0 and the lower never above 0, so a limit on the wrong side
    // of zero lands on the zero line.
    limits.upper = std::clamp(limits.upper, 0, upperMax);
    limits.lower = std::clamp(limits.lower, lowerMin, 0);
    return limits;
}

LevelHits evaluateLevelLimits(const ChannelModel& channel, std::int32_t rangeMv,
                              const LevelLimitChannel& limits) {
    LevelHits hits;
    // A hidden channel reports no hits and scanned stays 0.
    if (!channel.visible)
        return hits;
    for (const std::int16_t sample : channel.samples) {
        ++hits.scanned;
        const std::int32_t v = rawToMillivolts(sample, rangeMv);
        if (limits.upperOn && v > limits.upper)
            hits.upper = true;
        if (limits.lowerOn && v < limits.lower)
            hits.lower = true;
        // This stops only once both limits are hit; with either limit off, every sample is
        // scanned. scanned includes the sample that settled the answer.
        if (hits.upper && hits.lower)
            break;
    }
    return hits;
}

std::vector<LevelLimitChannel> levelLimitList(std::int32_t channelCount, std::int32_t limitChannel,
                                              const LevelLimitChannel& limits) {
    if (channelCount <= 0)
        return {};
    std::vector<LevelLimitChannel> list(static_cast<std::size_t>(channelCount));
    // Every other entry keeps its default: both limits off, values 0, no hits.
    list[static_cast<std::size_t>(std::clamp(limitChannel, 0, channelCount - 1))] = limits;
    return list;
}

}  // namespace zivra
