// Runs on the user-interface thread only.
#include "display/WaveformFrame.h"

#include <span>

#include "engine/Cursors.h"
#include "engine/Scales.h"
#include "engine/TracePalette.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

// Checks the sign before the cast, so a negative index such as -1 returns false instead of
// becoming a huge unsigned value.
bool validIndex(std::int32_t i, std::size_t size) {
    return i >= 0 && static_cast<std::size_t>(i) < size;
}

}  // namespace

// Reads the hit flags that buildLimits evaluated. It returns false when no channel is drawn,
// because drawnLimits is then empty.
bool WaveformFrame::anyHit() const {
    for (const LevelLimitChannel& l : drawnLimits) {
        if (l.upperHit || l.lowerHit)
            return true;
    }
    return false;
}

// Uses the channel's range index and not its mvPerDiv field, so a channel whose mvPerDiv differs
// from its table value still gets limits at the table range.
std::int32_t WaveformFrame::limitRangeMv(const ChannelModel& channel) {
    return rangeMvPerDiv(channel.rangeIndex);
}

// The time value handed to formatTimePerDiv is pointsPerScreen times sampleIntervalUs divided by
// 12. For example, 600 points at 20 gives 600 × 20 / 12 = 1000.
std::wstring WaveformFrame::legendFor(const ChannelModel& first) {
    std::wstring text = first.name;
    text += L' ';
    text += formatRange(rangeIndexOf(first.mvPerDiv));
    text += L"  \u2503  ";
    text += formatTimePerDiv(first.pointsPerScreen * first.sampleIntervalUs / 12.0);
    return text;
}

// Order matters here. currentIndex is found first, then the drawn channels, then the per-source
// parts. The later steps read drawnList and drawnChannels, and they need a valid currentIndex.
void WaveformFrame::build(const std::vector<SourceSnapshot>& sources,
                          const std::vector<std::int32_t>& ids,
                          const std::vector<DisplayChannel>& displayList,
                          const WaveformState& state) {
    // Only positions that exist in both ids and sources are searched, so sources[currentIndex] is
    // in range later on. With no matching id, the value stays -1.
    currentIndex = -1;
    for (std::size_t i = 0; i < ids.size() && i < sources.size(); ++i) {
        if (ids[i] == state.currentSource) {
            currentIndex = static_cast<std::int32_t>(i);
            break;
        }
    }
    // Built before the early return, so channels of other sources are still drawn when no current
    // source matches.
    buildDrawn(sources, displayList, state);

    legendText.clear();
    legendColor = 0;
    trigger = TriggerMarker{};
    cursorPresent = false;
    cursorOn = false;
    cursorCards.clear();
    // Sized to drawnList before the early return, so drawnLimits always matches drawnList index
    // for index, even when nothing belongs to the current source.
    drawnLimits.assign(drawnList.size(), LevelLimitChannel{});
    if (!currentExists())
        return;
    const SourceSnapshot& current = sources[static_cast<std::size_t>(currentIndex)];

    // The legend text comes from the current source's first channel even when that channel is
    // hidden. The colour square is set only when the first drawn entry of this source is its
    // channel 0.
    if (!current.channels.empty()) {
        legendText = legendFor(current.channels.front());
        for (std::size_t j = 0; j < drawnList.size(); ++j) {
            if (drawnList[j].sourceIndex == currentIndex) {
                if (drawnList[j].channelIndex == 0)
                    legendColor = traceColor(j);
                break;
            }
        }
    }

    // Every drawn entry of the current source sets cursorPresent. The trigger marker comes from
    // the first drawn entry on the trigger channel, and only for device sources. While a trigger
    // drag runs, the dragged value replaces the stored one.
    for (std::size_t j = 0; j < drawnList.size(); ++j) {
        if (drawnList[j].sourceIndex != currentIndex)
            continue;
        cursorPresent = true;
        if (current.isDevice && !trigger.present &&
            drawnList[j].channelIndex == state.triggerChannel) {
            trigger.present = true;
            trigger.position = state.triggerDrag == TriggerDrag::position ? state.draggedPosition
                                                                          : state.triggerPosition;
            trigger.level =
                state.triggerDrag == TriggerDrag::level ? state.draggedLevel : state.triggerLevel;
            // Taken from the drawn copy, so a zero drag in progress, already applied in
            // buildDrawn, moves the trigger marker with it.
            trigger.mvPerDiv = drawnChannels[j].mvPerDiv;
            trigger.zeroPos = drawnChannels[j].zeroPos;
        }
    }
    cursorOn = cursorPresent && state.cursorMode != kCursorOff;

    // These run only when a current source exists. buildCursorCards indexes sources by
    // currentIndex without checking it.
    buildLimits(state);
    buildCursorCards(sources, displayList, state);
}

// Entries with a bad source or channel index, a hidden channel or no samples are skipped. Colour
// follows the position n among drawn channels, not the channel index. drawnList and drawnChannels
// grow together.
void WaveformFrame::buildDrawn(const std::vector<SourceSnapshot>& sources,
                               const std::vector<DisplayChannel>& displayList,
                               const WaveformState& state) {
    drawnList.clear();
    std::size_t n = 0;
    for (const DisplayChannel& entry : displayList) {
        if (!validIndex(entry.sourceIndex, sources.size()))
            continue;
        const auto& channels = sources[static_cast<std::size_t>(entry.sourceIndex)].channels;
        if (!validIndex(entry.channelIndex, channels.size()))
            continue;
        const ChannelModel& channel = channels[static_cast<std::size_t>(entry.channelIndex)];
        if (!channel.visible || channel.samples.empty())
            continue;
        // Copy-assigning into the kept records reuses their sample buffers.
        if (n < drawnChannels.size())
            drawnChannels[n] = channel;
        else
            drawnChannels.push_back(channel);
        ChannelModel& copy = drawnChannels[n];
        copy.zeroPos = entry.zeroPos;
        copy.color = traceColor(n);
        drawnList.push_back(entry);
        ++n;
    }
    // Drops records left over from an earlier paint that drew more channels.
    drawnChannels.resize(n);

    // zeroDragChannel is a drawn index. The dragged zero or XY origin overrides only the drawing
    // copy, and the display list keeps its value until the drag is committed.
    if (validIndex(state.zeroDragChannel, n)) {
        ChannelModel& dragged = drawnChannels[static_cast<std::size_t>(state.zeroDragChannel)];
        if (state.dragIsXy) {
            dragged.xyOriginX = state.draggedOriginX;
            dragged.xyOriginY = state.draggedOriginY;
        } else {
            dragged.zeroPos = state.draggedZero;
        }
    }
}

// Stored limits apply only to current-source entries whose channel index is inside levelLimits.
// Other entries keep the defaults from build. A limit drag overrides its drawn index whatever its
// source, and then the hits are evaluated for every drawn channel.
void WaveformFrame::buildLimits(const WaveformState& state) {
    for (std::size_t j = 0; j < drawnList.size(); ++j) {
        const DisplayChannel& entry = drawnList[j];
        LevelLimitChannel& limits = drawnLimits[j];
        if (entry.sourceIndex == currentIndex &&
            validIndex(entry.channelIndex, state.levelLimits.size()))
            limits = state.levelLimits[static_cast<std::size_t>(entry.channelIndex)];
        if (state.limitDrag != LimitDrag::none &&
            static_cast<std::int32_t>(j) == state.limitDragChannel) {
            if (state.limitDrag == LimitDrag::upper)
                limits.upper = state.draggedLimit;
            else
                limits.lower = state.draggedLimit;
        }
        const LevelHits hits =
            evaluateLevelLimits(drawnChannels[j], limitRangeMv(drawnChannels[j]), limits);
        limits.upperHit = hits.upper;
        limits.lowerHit = hits.lower;
    }
}

// The cursor channel is looked for among the drawn entries of the current source. If it is not
// drawn but exists in the source, a copy in single_ is used instead. If there is neither, position
// stays -1 and the range falls back to 1000.
void WaveformFrame::buildCursorCards(const std::vector<SourceSnapshot>& sources,
                                     const std::vector<DisplayChannel>& displayList,
                                     const WaveformState& state) {
    const auto& channels = sources[static_cast<std::size_t>(currentIndex)].channels;
    const std::int32_t w = state.cursorChannel;

    // By default, the cards see all drawn channels, and position indexes into that list.
    std::span<const ChannelModel> list(drawnChannels);
    std::int32_t position = -1;
    const ChannelModel* cursorChannel = nullptr;
    for (std::size_t j = 0; j < drawnList.size(); ++j) {
        if (drawnList[j].sourceIndex == currentIndex && drawnList[j].channelIndex == w) {
            position = static_cast<std::int32_t>(j);
            cursorChannel = &drawnChannels[j];
            break;
        }
    }
    if (cursorChannel == nullptr && validIndex(w, channels.size())) {
        single_.resize(1);
        single_[0] = channels[static_cast<std::size_t>(w)];
        // Used when no display-list entry of the current source names the cursor channel.
        single_[0].zeroPos = kDefaultZeroPos;
        for (const DisplayChannel& entry : displayList) {
            if (entry.sourceIndex == currentIndex && entry.channelIndex == w) {
                single_[0].zeroPos = entry.zeroPos;
                break;
            }
        }
        list = std::span<const ChannelModel>(single_);
        position = 0;
        cursorChannel = &single_[0];
    }

    // The point count comes from the first drawn channel of the current source, or else from its
    // first snapshot channel. The interval comes from the cursor channel, or else from the first
    // channel. Both stay 0 when the source has no channels.
    const std::int32_t mvPerDiv = cursorChannel != nullptr ? cursorChannel->mvPerDiv : 1000;
    std::int32_t points = 0;
    bool firstDrawn = false;
    for (std::size_t j = 0; j < drawnList.size(); ++j) {
        if (drawnList[j].sourceIndex == currentIndex) {
            points = drawnChannels[j].pointsPerScreen;
            firstDrawn = true;
            break;
        }
    }
    if (!firstDrawn && !channels.empty())
        points = channels.front().pointsPerScreen;
    double interval = 0.0;
    if (cursorChannel != nullptr)
        interval = cursorChannel->sampleIntervalUs;
    else if (!channels.empty())
        interval = channels.front().sampleIntervalUs;

    // The A and B cursor positions are converted to times with the same points and interval.
    cursorCards = zivra::cursorCards(list, state.cursorMode,
                                     cursorTimeUs(state.cursorATime, points, interval),
                                     cursorTimeUs(state.cursorBTime, points, interval),
                                     state.cursorALevel, state.cursorBLevel, mvPerDiv, position);
}

}  // namespace zivra
