#pragma once
// Assembles the measurement bar's card list: the cursor cards first, then duty cycle and
// frequency, peak-to-peak and mean of the measured channel of the current source. A plain
// function of its inputs; the main window calls it on the user-interface thread whenever a
// shown value, a switch, the cursor cards or the current tab change.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/ChannelModel.h"
#include "engine/MeasureCard.h"
#include "engine/PeakMean.h"
#include "engine/PwmTracker.h"

namespace zivra {

// Which channel is measured and which cards are wanted (per device tab, and once for the
// virtual channel set).
struct MeasureSwitches {
    std::int32_t channel = 0;
    bool pwmOn = false;  // duty cycle and frequency
    bool peakToPeakOn = false;
    bool meanOn = false;

    bool levelsOn() const { return peakToPeakOn || meanOn; }
    bool anyOn() const { return pwmOn || levelsOn(); }

    friend bool operator==(const MeasureSwitches&, const MeasureSwitches&) = default;
};

// Measurement card titles: the channel name followed by one of these.
inline constexpr wchar_t kDutyCardSuffix[] = L" 占空比";
inline constexpr wchar_t kFrequencyCardSuffix[] = L" 频率";
inline constexpr wchar_t kPeakToPeakCardSuffix[] = L" 峰峰值";
inline constexpr wchar_t kMeanCardSuffix[] = L" 平均值";

// The current device tab's measurement state, borrowed for one call.
struct DeviceMeasureView {
    MeasureSwitches switches;
    std::span<const std::wstring> channelNames;  // the session's channel names, in order
    std::span<const PwmTracker> trackers;        // one per channel
    PeakMeanResult levels;                       // last peakMean of the measured channel
};

// Current tab ids: -1 none, 0 the virtual tab, otherwise a device tab.
inline constexpr std::int32_t kNoTab = -1;
inline constexpr std::int32_t kVirtualTab = 0;

struct MeasureCardInputs {
    std::int32_t currentTab = kNoTab;
    bool pageShown = false;                     // a full-window page covers the waveform view
    std::span<const MeasureCard> cursorCards;   // as the view last reported them
    std::int32_t cursorCardsTab = kNoTab;       // current tab when they were reported
    const DeviceMeasureView* device = nullptr;  // the current tab's, when it is a device tab
    MeasureSwitches virtualSwitches;
    std::span<const ChannelModel> virtualEntries;  // the virtual channel set's entries
};

struct MeasureCardList {
    std::vector<MeasureCard> cards;
    bool active = false;  // false: the bar draws the values dimmed
    // The stored cursor cards belong to a device that is no longer current: forget them.
    bool dropCursorCards = false;

    friend bool operator==(const MeasureCardList&, const MeasureCardList&) = default;
};

MeasureCardList buildMeasureCards(const MeasureCardInputs& in);

// The measured source is the virtual channel set when it has entries and no device tab is
// current.
bool virtualSetMeasured(std::int32_t currentTab, std::size_t virtualEntryCount);

// One evaluation of a record without a tracker of its own (a virtual-set entry): a fresh
// tracker over its samples and peakMean at its mvPerDiv.
struct EntryMeasurement {
    PwmTracker pwm;
    PeakMeanResult levels;
};
EntryMeasurement measureEntry(const ChannelModel& entry);

// What the bar shows of a result at its display resolution; the cards are rebuilt when this
// changes. All -1 before anything was shown; both values -1 for an invalid result.
struct ShownMeasurement {
    std::int64_t owner = -1;  // tab id, or the virtual set's measured entry
    std::int64_t valid = -1;
    std::int64_t first = -1;
    std::int64_t second = -1;

    friend bool operator==(const ShownMeasurement&, const ShownMeasurement&) = default;
};
// Peak-to-peak and mean x 10, rounded.
ShownMeasurement shownLevels(std::int32_t owner, const PeakMeanResult& levels);
// Duty x 100 and frequency, rounded.
ShownMeasurement shownPwm(std::int32_t owner, const PwmTracker& tracker);

}  // namespace zivra
