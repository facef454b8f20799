#pragma once
// Runs on the user-interface thread only.
//
// One paint's worth of data of the waveform view, before anything is placed on screen: which
// channels are drawn (and in which colours), the legend text, the trigger marker, the level
// limits with their evaluated hits and the cursor readout cards. Rebuilt on every paint; the
// vectors keep their capacity.

#include <cstdint>
#include <string>
#include <vector>

#include "display/WaveformState.h"
#include "engine/ChannelModel.h"
#include "engine/DisplayChannel.h"
#include "engine/LevelLimitChannel.h"
#include "engine/MeasureCard.h"

namespace zivra {

// The channels of one source at paint time.
struct SourceSnapshot {
    bool isDevice = true;
    std::vector<ChannelModel> channels;
};

struct TriggerMarker {
    bool present = false;
    std::int32_t position = 300;  // 0..600
    std::int32_t level = 0;       // mV
    std::int32_t mvPerDiv = 1000;
    std::int32_t zeroPos = 200;  // drawn zero of the trigger channel
};

struct WaveformFrame {
    std::int32_t currentIndex = -1;  // position of the current source in the source list
    std::vector<DisplayChannel> drawnList;
    std::vector<ChannelModel> drawnChannels;     // copies, zero and colour set for drawing
    std::vector<LevelLimitChannel> drawnLimits;  // per drawn channel, hits evaluated
    std::wstring legendText;                     // empty: no legend
    std::uint32_t legendColor = 0;               // 0: no colour square
    TriggerMarker trigger;
    bool cursorPresent = false;  // the current source has a drawn channel
    bool cursorOn = false;
    std::vector<MeasureCard> cursorCards;

    bool currentExists() const { return currentIndex >= 0; }
    bool hasLegend() const { return !legendText.empty(); }
    bool anyHit() const;

    // Fills the frame from the sources' snapshots (by source position), the display list and
    // the view's state.
    void build(const std::vector<SourceSnapshot>& sources, const std::vector<std::int32_t>& ids,
               const std::vector<DisplayChannel>& displayList, const WaveformState& state);

    // The range a channel's limits are placed and evaluated at: its range index's table value
    // (1000 mV/div out of the table).
    static std::int32_t limitRangeMv(const ChannelModel& channel);
    // "CH1 1 V/div  ┃  1 ms/div" for the current source's first channel.
    static std::wstring legendFor(const ChannelModel& first);

  private:
    void buildDrawn(const std::vector<SourceSnapshot>& sources,
                    const std::vector<DisplayChannel>& displayList, const WaveformState& state);
    void buildLimits(const WaveformState& state);
    void buildCursorCards(const std::vector<SourceSnapshot>& sources,
                          const std::vector<DisplayChannel>& displayList,
                          const WaveformState& state);

    std::vector<ChannelModel> single_;  // the cursor channel when it is not drawn
};

}  // namespace zivra
