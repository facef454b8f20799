/*
 * Turns one frame of display samples into voltages. Both functions return an invalid result for no
 * samples or a non-positive mvPerDiv. Otherwise they find the extremes in one pass and scale each
 * unit by mvPerDiv / kUnitsPerDiv, negating because samples count downwards.
 */
#include "engine/PeakMean.h"

#include <algorithm>
#include <cmath>

#include "engine/Scales.h"

namespace zivra {

PeakMeanResult peakMean(std::span<const std::int16_t> samples, std::int32_t mvPerDiv) {
    PeakMeanResult result;
    if (samples.empty() || mvPerDiv <= 0)
        return result;
    const auto [minIt, maxIt] = std::minmax_element(samples.begin(), samples.end());
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += s;
    const double n = static_cast<double>(samples.size());
    result.valid = true;
    // The difference is a magnitude, so it is not negated. With 50 units per division, samples -50
    // and 50 at 1000 mV/div give 100*1000/50 = 2000 mV.
    result.peakToPeakMv = (static_cast<double>(*maxIt) - *minIt) * mvPerDiv / kUnitsPerDiv;
    // 0.0 - x: a mean of exactly zero is +0, not -0.
    result.meanMv = 0.0 - (sum / n) * mvPerDiv / kUnitsPerDiv;
    return result;
}

LevelStats levelStats(std::span<const std::int16_t> samples, std::int32_t mvPerDiv) {
    LevelStats stats;
    if (samples.empty() || mvPerDiv <= 0)
        return stats;
    const auto [minIt, maxIt] = std::minmax_element(samples.begin(), samples.end());
    double sumSquares = 0;
    for (const std::int16_t s : samples)
        sumSquares += static_cast<double>(s) * s;
    const double mvPerUnit = static_cast<double>(mvPerDiv) / kUnitsPerDiv;
    stats.valid = true;
    stats.rmsMv = std::sqrt(sumSquares / static_cast<double>(samples.size())) * mvPerUnit;
    // Samples count downwards: the largest sample is the lowest voltage.
    stats.minMv = 0.0 - static_cast<double>(*maxIt) * mvPerUnit;
    stats.maxMv = 0.0 - static_cast<double>(*minIt) * mvPerUnit;
    return stats;
}

}  // namespace zivra
