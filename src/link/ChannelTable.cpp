// Runs on whichever thread holds the owner's lock (the session's receive and user-interface
// threads); not synchronised itself.
#include "link/ChannelTable.h"

#include <algorithm>

#include "engine/Scales.h"
#include "link/MessageCodec.h"

namespace zivra {
namespace {

// Position of an exact range-table value, or -1.
std::int32_t tablePosition(std::int32_t mvPerDiv) {
    // An exact match against kRangeMvPerDiv by linear search; a value lying between two table
    // entries also gives -1, so applyRange treats it as abnormal.
    const auto it = std::find(kRangeMvPerDiv.begin(), kRangeMvPerDiv.end(), mvPerDiv);
    return it == kRangeMvPerDiv.end() ? -1 : static_cast<std::int32_t>(it - kRangeMvPerDiv.begin());
}

}  // namespace

ChannelTable::Channel* ChannelTable::find(std::int32_t channel) {
    // Channel numbers count only active channels, as rebuild numbers them, not type slots; a
    // negative or too-large number gives null, which every accessor below turns into its default.
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels_.size())
        return nullptr;
    return &channels_[static_cast<std::size_t>(channel)];
}

const ChannelTable::Channel* ChannelTable::find(std::int32_t channel) const {
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels_.size())
        return nullptr;
    return &channels_[static_cast<std::size_t>(channel)];
}

void ChannelTable::resetTypes(std::int32_t slotCount) {
    // Every slot goes back to -1 (unknown), so rebuild stays false until each one is reported
    // again; channels_ is not touched here.
    types_.assign(static_cast<std::size_t>(std::clamp(slotCount, 0, kMaxChannels)), -1);
}

ChannelTable::TypeResult ChannelTable::setType(std::int32_t slot, std::int32_t type) {
    // A negative type is rejected, so a report can never store the -1 "unknown" marker.
    if (slot < 0 || type < 0 || slot >= kMaxChannels)
        return TypeResult::ignored;
    // A slot past the announced count grows the table, and the new slots between start as -1, so
    // the table cannot complete until those are reported too.
    if (types_.size() <= static_cast<std::size_t>(slot))
        types_.resize(static_cast<std::size_t>(slot) + 1, -1);
    types_[static_cast<std::size_t>(slot)] = type;
    return rebuild() ? TypeResult::complete : TypeResult::incomplete;
}

// Once every slot has a type, one record per active channel, numbered without the gaps of
// inactive slots. An unchanged count keeps the records (and what they show); a changed one
// starts the display records afresh but keeps range and calibration per channel index.
bool ChannelTable::rebuild() {
    // No slots at all never completes, so resetTypes(0) leaves the old records in place.
    if (types_.empty() || std::find(types_.begin(), types_.end(), -1) != types_.end())
        return false;
    const auto n = static_cast<std::int32_t>(std::count_if(
        types_.begin(), types_.end(), [](std::int32_t t) { return t != kNoChannelType; }));
    activeChannels_ = n;
    // Same active count: names, rings and counters stay as they are, and setType still reports
    // complete.
    if (channels_.size() == static_cast<std::size_t>(n))
        return true;

    // resize keeps the existing Channel elements for indices below the old count, so their
    // rangeIndex, rangeReported, gain and zeroCode survive; only the display record and the sample
    // counters are reset below.
    channels_.resize(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        Channel& channel = channels_[static_cast<std::size_t>(k)];
        channel.model = ChannelModel{};
        channel.appended = 0;
        channel.receivedTail = 0;
        channel.appendedAtUpdate = 0;
        channel.updateTail = 0;
        // Names follow the gap-free index, e.g. k = 0 gives CH1, whatever slot that channel
        // occupies.
        channel.model.name = L"CH" + std::to_wstring(k + 1);
        channel.model.pointsPerScreen = kDefaultPointsPerScreen;
        channel.model.ring.setLength(kDefaultPointsPerScreen);
        // A channel that kept its calibration gets its scale back on the new ring right away.
        applyScale(channel);
    }
    return true;
}

void ChannelTable::applyScale(Channel& channel) {
    // A stored index outside the table is shown as the default, but channel.rangeIndex itself is
    // left unchanged.
    const std::int32_t r = channel.rangeIndex >= 0 && channel.rangeIndex < kRangeCount
                               ? channel.rangeIndex
                               : kDefaultRangeIndex;
    channel.model.rangeIndex = r;
    // Uncalibrated: only the shown range changes; the ring is neither scaled nor rendered.
    if (channel.gain <= 0)
        return;
    const std::int32_t mv = kRangeMvPerDiv[static_cast<std::size_t>(r)];
    // Gain is in hundredths, e.g. gain 150 with a 500 mV range gives 1.5 * kUnitsPerDiv / 500; a
    // non-positive table value gives scale 0.
    const double scale = mv > 0 ? channel.gain / 100.0 * kUnitsPerDiv / mv : 0.0;
    channel.model.ring.setScale(scale, channel.zeroCode);
    channel.model.ring.renderAll();
    // The whole frame was redrawn from the ring, including slots never written.
    channel.receivedTail = static_cast<std::int32_t>(std::min<std::uint64_t>(
        channel.appended, static_cast<std::uint64_t>(channel.model.ring.frame.size())));
}

bool ChannelTable::applyCalibration(std::int32_t channel, std::int32_t gain,
                                    std::int32_t zeroCode) {
    Channel* c = find(channel);
    if (!c)
        return false;
    // Either value may be absent (gain <= 0, zeroCode < 0) and keeps its earlier value; the ring
    // is rescaled and redrawn even when neither is taken.
    if (gain > 0)
        c->gain = gain;
    if (zeroCode >= 0)
        c->zeroCode = zeroCode;
    applyScale(*c);
    return true;
}

ChannelTable::RangeResult ChannelTable::applyRange(std::int32_t channel,
                                                   std::optional<std::int32_t> mvPerDiv) {
    Channel* c = find(channel);
    const std::int32_t position = mvPerDiv ? tablePosition(*mvPerDiv) : -1;
    // The value is applied only when the channel exists and the value is an exact table entry.
    if (c && position >= 0) {
        c->rangeIndex = position;
        c->rangeReported = true;
        applyScale(*c);
        return RangeResult::applied;
    }
    // A missing channel is abnormal even without a value; an existing channel with an absent value
    // is the only ignored case.
    if (!c || mvPerDiv)
        return RangeResult::abnormal;
    return RangeResult::ignored;
}

bool ChannelTable::stepRange(std::int32_t channel, bool up) {
    Channel* c = find(channel);
    if (!c)
        return false;
    // At either end of the table the clamp returns the current index, e.g. the top index stepped
    // up stays there, so nothing is rescaled and the result is false.
    const std::int32_t now = std::clamp(c->rangeIndex + (up ? 1 : -1), 0, kRangeCount - 1);
    if (now == c->rangeIndex)
        return false;
    c->rangeIndex = now;
    applyScale(*c);
    return true;
}

bool ChannelTable::setVisible(std::int32_t channel, bool visible) {
    Channel* c = find(channel);
    // Unchanged visibility reports false, so callers can skip a redraw.
    if (!c || c->model.visible == visible)
        return false;
    c->model.visible = visible;
    return true;
}

bool ChannelTable::renderCalibrated() {
    bool received = false;
    for (auto& channel : channels_) {
        // What this update brings, whatever the channel's calibration: the codes appended since
        // the last one (uncalibrated channels append none), at most a frame.
        channel.updateTail = static_cast<std::int32_t>(
            std::min<std::uint64_t>(channel.appended - channel.appendedAtUpdate,
                                    static_cast<std::uint64_t>(channel.model.ring.frame.size())));
        // This runs before the calibration check, so uncalibrated channels also start their next
        // update from zero.
        channel.appendedAtUpdate = channel.appended;
        if (channel.gain <= 0)
            continue;
        SampleRing& ring = channel.model.ring;
        ring.render();
        // Render wrote the last min(frame length, filled) positions from received codes; the
        // positions before them keep what earlier frames left there.
        const auto rendered = static_cast<std::int32_t>(
            std::min<std::uint64_t>(ring.filled, static_cast<std::uint64_t>(ring.frame.size())));
        // max keeps positions filled by earlier frames: a frame that brings 300 codes after a full
        // 1000-position frame leaves receivedTail at 1000.
        channel.receivedTail = std::max(channel.receivedTail, rendered);
        received = received || rendered > 0;
    }
    return received;
}

ChannelTable::ChunkResult ChannelTable::ingest(std::string_view payload, bool countBad) {
    if (payload.empty()) {
        // Every frame end is counted, even when nothing was received.
        ++counts_.frames;
        // In continuous mode the chunks of this frame were counted as they came.
        if (renderCalibrated() && !chunkCountedInFrame_)
            ++counts_.sampleFrames;
        // The flag and the fill are cleared only after rendering, which reads the fill of the
        // frame that just ended.
        chunkCountedInFrame_ = false;
        for (auto& channel : channels_)
            channel.model.ring.resetFill();
        return ChunkResult::frameEnded;
    }
    // With no active channels the payload is still decoded as one plane, so it is checked and
    // counted, and its codes are then dropped.
    const std::int32_t m = std::max(activeChannels_, 1);
    if (payload.size() % 4 != 0 || !ChunkDecoder::decode(payload, m, planes_)) {
        if (countBad)
            ++counts_.badChunks;
        return ChunkResult::bad;
    }
    if (planes_.total == 0)
        return ChunkResult::appended;  // fewer than 3 bytes: no whole group
    counts_.lastDataLength = static_cast<std::int64_t>(payload.size());
    counts_.lastPoints = static_cast<std::int64_t>(planes_.total);
    // Lengths and point counts are recorded even before the channel records exist.
    if (channels_.empty())
        return ChunkResult::appended;

    // Codes of channels without calibration are dropped.
    bool delivered = false;
    // Plane c goes to channel c; codes for a missing or uncalibrated channel are decoded but not
    // stored, and appended counts only stored codes.
    for (std::int32_t c = 0; c < m; ++c) {
        Channel* channel = find(c);
        const std::size_t count = planes_.counts[static_cast<std::size_t>(c)];
        if (channel && channel->gain > 0) {
            channel->model.ring.append(planes_.plane(c), count);
            channel->appended += count;
            delivered = delivered || count > 0;
        }
    }
    // Outside continuous mode, rendering waits for the empty chunk.
    if (!continuous_)
        return ChunkResult::appended;
    renderCalibrated();
    // Setting chunkCountedInFrame_ keeps the frame end from counting this frame a second time.
    if (delivered) {
        ++counts_.sampleFrames;
        chunkCountedInFrame_ = true;
    }
    return ChunkResult::rendered;
}

std::wstring ChannelTable::name(std::int32_t channel) const {
    const Channel* c = find(channel);
    return c ? c->model.name : std::wstring();
}

std::int32_t ChannelTable::rangeIndex(std::int32_t channel) const {
    const Channel* c = find(channel);
    return c ? c->rangeIndex : kDefaultRangeIndex;
}

bool ChannelTable::calibrated(std::int32_t channel) const {
    const Channel* c = find(channel);
    return c && c->gain > 0;
}

bool ChannelTable::rangeReported(std::int32_t channel) const {
    const Channel* c = find(channel);
    return c && c->rangeReported;
}

bool ChannelTable::visible(std::int32_t channel) const {
    const Channel* c = find(channel);
    // A missing channel reads as visible.
    return !c || c->model.visible;
}

std::vector<ChannelModel> ChannelTable::snapshot(double sampleIntervalUs, Samples samples) const {
    std::vector<ChannelModel> out;
    out.reserve(channels_.size());
    for (const auto& channel : channels_) {
        const ChannelModel& src = channel.model;
        // The ring stays behind: readers only use the rendered samples.
        ChannelModel copy;
        copy.name = src.name;
        copy.color = src.color;
        copy.visible = src.visible;
        copy.pointsPerScreen = src.pointsPerScreen;
        copy.zeroPos = src.zeroPos;
        copy.rangeIndex = src.rangeIndex;
        // Without a ring frame the record's own samples are passed on.
        copy.samples = src.ring.frame.empty() ? src.samples : src.ring.frame;
        if (samples != Samples::frame) {
            const std::int32_t tail =
                samples == Samples::received ? channel.receivedTail : channel.updateTail;
            // Only the last `tail` samples are kept, e.g. a 1000-sample frame with updateTail 200
            // keeps samples 800 to 999.
            const auto keep = std::min(copy.samples.size(), static_cast<std::size_t>(tail));
            copy.samples.erase(copy.samples.begin(),
                               copy.samples.end() - static_cast<std::ptrdiff_t>(keep));
        }
        copy.samplesY = src.samplesY;
        copy.mvPerDivY = src.mvPerDivY;
        copy.xyOriginX = src.xyOriginX;
        copy.xyOriginY = src.xyOriginY;
        copy.sampleIntervalUs = sampleIntervalUs;
        // The range shown to readers is looked up from the channel's own index, not from the
        // model's copy.
        copy.mvPerDiv = rangeMvPerDiv(channel.rangeIndex);
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace zivra
