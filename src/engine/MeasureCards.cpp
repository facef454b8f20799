/*
 * Builds the measurement bar's cards from one set of inputs. The virtual set is measured when it
 * has entries and no device tab is current; otherwise the current device view is used; with
 * neither, only cursor cards remain. Virtual entries get a one-off tracker and a fresh peakMean on
 * each call, while a device supplies its stored trackers and levels. shownLevels and shownPwm
 * reduce results to integer keys at display resolution, so callers can compare them to decide when
 * to rebuild.
 */
#include "engine/MeasureCards.h"

#include <algorithm>
#include <cmath>

#include "engine/ValueFormat.h"

namespace zivra {
namespace {

MeasureCard measurementCard(const std::wstring& name, const wchar_t* what, std::wstring value) {
    // The title is the channel name plus the suffix, with a single value line in the measurement
    // colour.
    return MeasureCard{name + what, {std::move(value)}, kMeasurementCardColor, true};
}

// Rounded to the nearest integer, halves away from zero; values beyond the 64-bit range (or not
// a number) saturate so the comparison key stays defined.
std::int64_t roundedKey(double v) {
    // 9e18 lies below the int64 maximum, so the clamped value converts without overflow;
    // infinities clamp and NaN maps to 0.
    constexpr double kLimit = 9.0e18;
    if (std::isnan(v))
        return 0;
    return static_cast<std::int64_t>(std::round(std::clamp(v, -kLimit, kLimit)));
}

}  // namespace

bool virtualSetMeasured(std::int32_t currentTab, std::size_t virtualEntryCount) {
    // kNoTab is below kVirtualTab, so with no tab current the virtual set is measured whenever it
    // has entries.
    return virtualEntryCount > 0 && currentTab <= kVirtualTab;
}

MeasureCardList buildMeasureCards(const MeasureCardInputs& in) {
    MeasureCardList out;
    const bool virtualMeasured = virtualSetMeasured(in.currentTab, in.virtualEntries.size());
    // Cursor cards are kept when the virtual set is measured or when they were reported for the
    // current tab; otherwise the caller is told to forget them.
    out.dropCursorCards = !virtualMeasured && in.cursorCardsTab != in.currentTab;
    if (!out.dropCursorCards)
        out.cards.assign(in.cursorCards.begin(), in.cursorCards.end());
    // Values are dimmed under a page, or when no source is measured (no tab and no virtual
    // entries).
    out.active = !in.pageShown && (virtualMeasured || in.currentTab > kVirtualTab);

    MeasureSwitches switches;
    std::wstring name;
    PwmTracker virtualTracker;
    const PwmTracker* tracker = nullptr;
    PeakMeanResult levels;
    if (virtualMeasured) {
        switches = in.virtualSwitches;
        // virtualMeasured guarantees at least one entry, so size() - 1 does not wrap. An
        // out-of-range channel measures the first or last entry.
        const auto last = static_cast<std::int32_t>(
            std::min<std::size_t>(in.virtualEntries.size() - 1, INT32_MAX));
        const ChannelModel& entry =
            in.virtualEntries[static_cast<std::size_t>(std::clamp(switches.channel, 0, last))];
        name = entry.name;
        if (switches.pwmOn) {
            virtualTracker = pwmOnce(entry);
            // The pointer refers to a local tracker and is only used within this call.
            tracker = &virtualTracker;
        }
        if (switches.levelsOn())
            levels = peakMean(entry.samples, entry.mvPerDiv);
    } else if (in.device != nullptr) {
        switches = in.device->switches;
        const std::int32_t ch = switches.channel;
        // The name and the tracker are looked up separately; a channel outside either span leaves
        // that one empty or null, and the cards that need it are skipped.
        if (ch >= 0 && static_cast<std::size_t>(ch) < in.device->channelNames.size())
            name = in.device->channelNames[static_cast<std::size_t>(ch)];
        if (ch >= 0 && static_cast<std::size_t>(ch) < in.device->trackers.size())
            tracker = &in.device->trackers[static_cast<std::size_t>(ch)];
        // Stored levels are copied as they are; they are only shown when peak-to-peak or mean is
        // on.
        levels = in.device->levels;
    } else {
        return out;
    }

    if (switches.pwmOn && tracker != nullptr) {
        out.cards.push_back(measurementCard(
            name, kDutyCardSuffix, tracker->valid ? formatPercent(tracker->duty) : kPlaceholder));
        out.cards.push_back(
            measurementCard(name, kFrequencyCardSuffix,
                            tracker->valid ? formatFrequency(tracker->frequency) : kPlaceholder));
    }
    // Level cards need a name; the PWM cards above do not.
    if (switches.levelsOn() && !name.empty()) {
        if (switches.peakToPeakOn) {
            out.cards.push_back(measurementCard(
                name, kPeakToPeakCardSuffix,
                levels.valid ? formatMillivolts(levels.peakToPeakMv) : kPlaceholder));
        }
        if (switches.meanOn) {
            out.cards.push_back(
                measurementCard(name, kMeanCardSuffix,
                                levels.valid ? formatMillivolts(levels.meanMv) : kPlaceholder));
        }
    }
    return out;
}

EntryMeasurement measureEntry(const ChannelModel& entry) {
    return EntryMeasurement{pwmOnce(entry), peakMean(entry.samples, entry.mvPerDiv)};
}

ShownMeasurement shownLevels(std::int32_t owner, const PeakMeanResult& levels) {
    // An invalid result gives valid 0 and values -1, which differs from the all -1 initial state.
    if (!levels.valid)
        return ShownMeasurement{owner, 0, -1, -1};
    // Halves round away from zero: 12.25 mV peak-to-peak gives 123, and a mean of -3.75 mV gives
    // -38.
    return ShownMeasurement{owner, 1, roundedKey(levels.peakToPeakMv * 10.0),
                            roundedKey(levels.meanMv * 10.0)};
}

ShownMeasurement shownPwm(std::int32_t owner, const PwmTracker& tracker) {
    if (!tracker.valid)
        return ShownMeasurement{owner, 0, -1, -1};
    // For example, duty 0.125 gives 12.5, which rounds to 13.
    return ShownMeasurement{owner, 1, roundedKey(tracker.duty * 100.0),
                            roundedKey(tracker.frequency)};
}

}  // namespace zivra
