#pragma once
// What zivra-cli measure found on one channel, and its plain and JSON output. A value type;
// the output functions are pure and callable from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/MeasureCard.h"
#include "engine/PeakMean.h"
#include "engine/PwmTracker.h"

namespace zivra {

struct MeasureReport {
    std::wstring port;
    std::int32_t channel = 0;   // index from 0
    bool channelFound = false;  // the channel was in the last frame
    std::wstring channelName;
    std::int32_t rangeIndex = -1;
    std::int32_t mvPerDiv = 0;
    double sampleIntervalUs = 0;
    int frames = 0;                  // frames fed through the measurements
    PwmTracker pwm;                  // the channel's tracker after the last frame
    PeakMeanResult levels;           // peakMean of the last frame
    LevelStats lastFrame;            // RMS, minimum and maximum of the last frame
    std::vector<MeasureCard> cards;  // as the measurement bar shows them

    // The value of the card whose title ends with suffix (kFrequencyCardSuffix ...); "--"
    // without one.
    std::wstring cardValue(const std::wstring& suffix) const;

    // "Label:" lines: channel, frames, sample interval, then frequency, duty cycle,
    // peak-to-peak and mean as card text with the number, and RMS, minimum and maximum.
    std::string plain() const;
    // One JSON object; numbers without a result are null.
    std::string json() const;

    friend bool operator==(const MeasureReport&, const MeasureReport&) = default;
};

}  // namespace zivra
