#pragma once
// Level measurements of one frame of display samples: peak-to-peak and mean (the measurement
// bar's cards), and RMS, minimum and maximum next to them. Pure; callable from any thread.

#include <cstdint>
#include <span>

namespace zivra {

struct PeakMeanResult {
    bool valid = false;       // false for no samples or a range of 0 mV/div or less
    double peakToPeakMv = 0;  // (max - min) of the samples, in millivolts
    double meanMv = 0;        // mean voltage (samples count downwards, so the sign flips)

    friend bool operator==(const PeakMeanResult&, const PeakMeanResult&) = default;
};

// Unrounded double-precision millivolts of the samples at mvPerDiv.
PeakMeanResult peakMean(std::span<const std::int16_t> samples, std::int32_t mvPerDiv);

struct LevelStats {
    bool valid = false;  // as PeakMeanResult::valid
    double rmsMv = 0;    // root mean square of the voltages (DC included)
    double minMv = 0;    // lowest voltage
    double maxMv = 0;    // highest voltage

    friend bool operator==(const LevelStats&, const LevelStats&) = default;
};

LevelStats levelStats(std::span<const std::int16_t> samples, std::int32_t mvPerDiv);

}  // namespace zivra
