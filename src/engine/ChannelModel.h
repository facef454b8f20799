#pragma once
// One waveform record: a device channel, a synthesized or XY channel, or a loaded recording.
// A value type; copies are deep. Whoever owns an instance guards it (the device session's
// lock for device channels); readers work on copies.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/SampleRing.h"
#include "engine/Scales.h"

namespace zivra {

struct ChannelModel {
    std::wstring name;                 // "CH1", "CH2", ... for device channels
    std::uint32_t color = 0xFFFFFFFF;  // ARGB; the view sets the trace colour
    bool visible = true;               // drawn and checked against level limits
    std::int32_t pointsPerScreen = kDefaultPointsPerScreen;  // samples across 12 divisions
    std::int32_t zeroPos = kDefaultZeroPos;                  // zero line, screen units from the top
    std::int32_t rangeIndex = kDefaultRangeIndex;            // index into kRangeMvPerDiv
    double sampleIntervalUs = 0.0;                           // time between two samples
    std::int32_t mvPerDiv = 0;                               // millivolts per division of samples
    std::vector<std::int16_t> samples;                       // screen units below the zero line
    std::vector<std::int16_t> samplesY;                      // XY channels: the vertical source
    std::int32_t mvPerDivY = 0;                              // millivolts per division of samplesY
    std::int32_t xyOriginX = -1;                             // XY channels; -1 = not set
    std::int32_t xyOriginY = -1;                             // XY channels; -1 = not set
    SampleRing ring;                                         // device channels only

    // Microseconds per horizontal division.
    double timePerDivUs() const { return zivra::timePerDivUs(pointsPerScreen, sampleIntervalUs); }

    friend bool operator==(const ChannelModel&, const ChannelModel&) = default;
};

}  // namespace zivra
