/*
 * Converts between display samples and millivolts, looks up the vertical range table, and derives
 * the time base and sample rate. Every integer result passes through roundToInt32, which maps NaN
 * to 0 and saturates at the int32 limits, so no input makes the final cast undefined. A
 * non-positive mV/div or interval yields 0 instead of dividing by zero.
 */
#include "engine/Scales.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zivra {
namespace {

// std::round rounds halves away from zero; the clamp keeps the cast defined for any input.
std::int32_t roundToInt32(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

}  // namespace

std::int32_t rawToMillivolts(std::int32_t sample, std::int32_t mvPerDiv) {
    if (mvPerDiv <= 0)
        return 0;
    // The negation makes points above the zero line positive: sample -100 at 1000 mV/div gives 100
    // * 1000 / 50 = 2000 mV.
    return roundToInt32(-static_cast<double>(sample) * mvPerDiv / kUnitsPerDiv);
}

std::int32_t millivoltsToRaw(double millivolts, std::int32_t mvPerDiv) {
    if (mvPerDiv <= 0)
        return 0;
    // This is the inverse of rawToMillivolts: 2000 mV at 1000 mV/div gives 2000 * -50 / 1000 =
    // -100 screen units.
    return roundToInt32(millivolts * -kUnitsPerDiv / mvPerDiv);
}

std::int32_t rangeIndexOf(std::int32_t mvPerDiv) {
    const auto it = std::find(kRangeMvPerDiv.begin(), kRangeMvPerDiv.end(), mvPerDiv);
    if (it == kRangeMvPerDiv.end())
        return kDefaultRangeIndex;
    return static_cast<std::int32_t>(it - kRangeMvPerDiv.begin());
}

std::int32_t rangeMvPerDiv(std::int32_t index) {
    if (index < 0 || index >= kRangeCount)
        return kRangeMvPerDiv[kDefaultRangeIndex];
    return kRangeMvPerDiv[static_cast<std::size_t>(index)];
}

double timePerDivUs(std::int32_t pointsPerScreen, double sampleIntervalUs) {
    // For example, 600 points 10 µs apart span 6000 µs, which over 12 divisions is 500 µs per
    // division.
    return pointsPerScreen * sampleIntervalUs / kHorizontalDivs;
}

double sampleRateSps(double sampleIntervalUs) {
    if (!(sampleIntervalUs > 0))
        return 0;
    return 1000000.0 / sampleIntervalUs;
}

std::int32_t clampZeroPos(std::int32_t zeroPos) {
    return std::clamp(zeroPos, kMinZeroPos, kMaxZeroPos);
}

}  // namespace zivra
