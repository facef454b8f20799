/*
 * Manages the virtual tab's entries: an optional loaded recording at index 0, then the synthesized
 * channels, then the XY pairs. All of them are addressed by one flat index that synthIndex and
 * xyIndex map back to positions in the parallel per-kind vectors. Sources are looked up on demand
 * through resolve: device 0 comes from the recording and other devices come through the resolver
 * callback, so synth entries are rebuilt from current data on every request. XY clouds keep their
 * own accumulated points and are appended or refilled as sources change. Loading or unloading the
 * recording shifts the cursor and measurement selections so they keep pointing at the same
 * entries.
 */
#include "engine/VirtualChannelSet.h"

#include <algorithm>

#include "capture/CsvLoader.h"
#include "capture/Playback.h"
#include "engine/PeakMean.h"
#include "engine/PwmTracker.h"
#include "engine/Scales.h"
#include "engine/SynthCombine.h"

namespace zivra {
namespace {

constexpr wchar_t kSynthName[] = L"合成";
constexpr wchar_t kXyName[] = L"XY";
constexpr wchar_t kLabelGap[] = L"\u3000";  // ideographic space
constexpr wchar_t kGoneInput[] = L"?";

bool uses(const SynthSource& source, std::int32_t deviceId) {
    return source.deviceId == deviceId;
}

}  // namespace

std::int32_t VirtualChannelSet::entryCount() const {
    // With a recording, two synths and one XY pair there are 4 entries: index 0 is the recording,
    // 1 and 2 are the synths, and 3 is the XY pair.
    return (playback_ ? 1 : 0) + synthCount() + xyCount();
}

bool VirtualChannelSet::isPlaybackEntry(std::int32_t index) const {
    return playback_ && index == 0;
}

std::int32_t VirtualChannelSet::synthIndex(std::int32_t index) const {
    // When a recording is loaded, synth k sits at index k + 1. Any index outside the synth block
    // yields -1.
    const std::int32_t k = index - (playback_ ? 1 : 0);
    return k >= 0 && k < synthCount() ? k : -1;
}

std::int32_t VirtualChannelSet::xyIndex(std::int32_t index) const {
    // With a recording and two synths, index 3 maps to XY 0 and index 2 maps to -1.
    const std::int32_t k = index - (playback_ ? 1 : 0) - synthCount();
    return k >= 0 && k < xyCount() ? k : -1;
}

std::wstring VirtualChannelSet::entryName(std::int32_t index) const {
    if (isPlaybackEntry(index))
        return playback_->fileName;
    // Names are numbered from 1, so synth 0 is kSynthName followed by "1".
    if (const std::int32_t k = synthIndex(index); k >= 0)
        return kSynthName + std::to_wstring(k + 1);
    if (const std::int32_t k = xyIndex(index); k >= 0)
        return kXyName + std::to_wstring(k + 1);
    return {};
}

std::int32_t VirtualChannelSet::zeroOf(std::int32_t index) const {
    if (isPlaybackEntry(index))
        return playbackZero_;
    if (const std::int32_t k = synthIndex(index); k >= 0)
        return synthZeros_[static_cast<std::size_t>(k)];
    // XY entries and indices outside the set have no zero line of their own.
    return kNoZero;
}

void VirtualChannelSet::setZero(std::int32_t index, std::int32_t zero) {
    if (isPlaybackEntry(index)) {
        playbackZero_ = zero;
    } else if (const std::int32_t k = synthIndex(index); k >= 0) {
        // An index that is neither the recording nor a synth is ignored.
        synthZeros_[static_cast<std::size_t>(k)] = zero;
    }
}

bool VirtualChannelSet::resolve(const SynthSource& source, ChannelModel& out) const {
    // Number 0 is the recording, whatever the channel index says.
    if (source.deviceId == 0) {
        if (!playback_)
            return false;
        out = playbackChannel(*playback_);
        return true;
    }
    // Without a resolver, every device source fails and out is left as passed in.
    return resolver_ && resolver_(source, &out);
}

std::int32_t VirtualChannelSet::entryRangeIndex(std::int32_t index) const {
    if (isPlaybackEntry(index))
        return rangeIndexOf(playback_->mvPerDiv);
    // The range comes from the synth's A source or the XY pair's X source, the same scale
    // entryChannel uses. If the lookup fails, this default-constructed record's value is returned.
    ChannelModel source;
    if (const std::int32_t k = synthIndex(index); k >= 0) {
        resolve(synth_[static_cast<std::size_t>(k)].a, source);
    } else if (const std::int32_t x = xyIndex(index); x >= 0) {
        resolve(xyX_[static_cast<std::size_t>(x)], source);
    }
    return source.rangeIndex;
}

ChannelModel VirtualChannelSet::entryChannel(std::int32_t index) const {
    if (isPlaybackEntry(index))
        return playbackChannel(*playback_);
    if (const std::int32_t k = synthIndex(index); k >= 0) {
        const SynthDef& def = synth_[static_cast<std::size_t>(k)];
        ChannelModel a;
        ChannelModel b;
        // Failed lookups leave a or b empty. An empty A yields a record without samples, and an
        // empty B counts as 0 mV throughout.
        resolve(def.a, a);
        resolve(def.b, b);
        return combineSynth(def, a, b, entryName(index));
    }
    ChannelModel out;
    if (const std::int32_t k = xyIndex(index); k >= 0) {
        const auto i = static_cast<std::size_t>(k);
        ChannelModel x;
        ChannelModel y;
        // Only the scales come from the live sources; the points come from the cloud built up by
        // appendXy and refillXy.
        resolve(xyX_[i], x);
        resolve(xyY_[i], y);
        out.name = entryName(index);
        out.samples = clouds_[i].xValues();
        out.samplesY = clouds_[i].yValues();
        out.pointsPerScreen = clouds_[i].count;
        out.mvPerDiv = x.mvPerDiv;
        out.rangeIndex = x.rangeIndex;
        out.mvPerDivY = y.mvPerDiv;
        out.xyOriginX = clouds_[i].originX;
        out.xyOriginY = clouds_[i].originY;
    }
    return out;
}

std::vector<ChannelModel> VirtualChannelSet::channelList() const {
    std::vector<ChannelModel> list;
    list.reserve(static_cast<std::size_t>(entryCount()));
    for (std::int32_t i = 0; i < entryCount(); ++i)
        list.push_back(entryChannel(i));
    return list;
}

std::vector<ChannelModel> VirtualChannelSet::measuredEntries() const {
    std::vector<ChannelModel> list = channelList();
    // Each record's name is replaced by entryName, so every entry, the recording included, carries
    // its list name.
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].name = entryName(static_cast<std::int32_t>(i));
    return list;
}

std::wstring VirtualChannelSet::inputName(const SynthSource& source,
                                          const DeviceChannelName& deviceName) const {
    if (source.deviceId == 0)
        return playback_ ? entryName(0) : kGoneInput;
    if (deviceName) {
        // A callback that finds no channel falls through to kGoneInput, so labels still render for
        // sources that are gone.
        if (auto name = deviceName(source))
            return *name;
    }
    return kGoneInput;
}

std::wstring VirtualChannelSet::entryLabel(std::int32_t index,
                                           const DeviceChannelName& deviceName) const {
    if (const std::int32_t k = synthIndex(index); k >= 0) {
        const SynthDef& def = synth_[static_cast<std::size_t>(k)];
        // The label is the entry name, an ideographic gap, then input A, the operation symbol and
        // input B separated by spaces.
        return entryName(index) + kLabelGap + inputName(def.a, deviceName) + L" " +
               synthOpSymbol(def.op) + L" " + inputName(def.b, deviceName);
    }
    if (const std::int32_t k = xyIndex(index); k >= 0) {
        const auto i = static_cast<std::size_t>(k);
        return entryName(index) + kLabelGap + L"X " + inputName(xyX_[i], deviceName) + L" / Y " +
               inputName(xyY_[i], deviceName);
    }
    return entryName(index);
}

bool VirtualChannelSet::loadPlayback(const std::wstring& path, std::wstring& message) {
    PlaybackFile file;
    if (!CsvLoader::load(path, file, message))
        return false;
    setPlayback(std::move(file));
    return true;
}

void VirtualChannelSet::setPlayback(PlaybackFile file) {
    if (!playback_) {
        // Entry 0 appears in front: the selections keep pointing at the same entries.
        ++cursorChannel;
        ++measure.channel;
    }
    playback_ = std::move(file);
    // A new file drops any zero line set for the previous recording.
    playbackZero_ = kNoZero;
    // Refills every XY cloud with a recording source, so it shows the new file's samples.
    refillXy();
}

void VirtualChannelSet::unloadPlayback() {
    if (!playback_)
        return;
    playback_.reset();
    playbackZero_ = kNoZero;
    // Selections step back by one to follow the entries that moved down; a selection that was on
    // the recording lands on index 0.
    cursorChannel = std::max(0, cursorChannel - 1);
    measure.channel = std::max(0, measure.channel - 1);
    // Synths and XY pairs that read from the recording are removed because their source is gone.
    removeAllUsing(0);
}

void VirtualChannelSet::addSynth(SynthOp op, const SynthSource& a, const SynthSource& b) {
    synth_.push_back(SynthDef{op, a, b});
    // synthZeros_ stays parallel to synth_, and each new synth starts with no zero line.
    synthZeros_.push_back(kNoZero);
}

void VirtualChannelSet::removeSynth(std::int32_t k) {
    if (k < 0 || k >= synthCount())
        return;
    synth_.erase(synth_.begin() + k);
    // Both erases keep the vectors parallel; later synths move down one index.
    synthZeros_.erase(synthZeros_.begin() + k);
}

void VirtualChannelSet::addXy(const SynthSource& x, const SynthSource& y) {
    xyX_.push_back(x);
    xyY_.push_back(y);
    // xyX_, xyY_ and clouds_ stay parallel. refillXy fills this cloud now only if a source is the
    // recording; a pair of device sources starts empty until appendXy.
    clouds_.emplace_back();
    refillXy();
}

void VirtualChannelSet::removeXy(std::int32_t k) {
    if (k < 0 || k >= xyCount())
        return;
    xyX_.erase(xyX_.begin() + k);
    xyY_.erase(xyY_.begin() + k);
    clouds_.erase(clouds_.begin() + k);
}

void VirtualChannelSet::setXyOrigin(std::int32_t k, std::int32_t x, std::int32_t y) {
    if (k < 0 || k >= xyCount())
        return;
    clouds_[static_cast<std::size_t>(k)].originX = x;
    clouds_[static_cast<std::size_t>(k)].originY = y;
}

void VirtualChannelSet::removeAllUsing(std::int32_t deviceId) {
    // The loop runs backwards so erasing entry k does not shift the indices still to visit.
    for (std::int32_t k = synthCount() - 1; k >= 0; --k) {
        const SynthDef& def = synth_[static_cast<std::size_t>(k)];
        if (uses(def.a, deviceId) || uses(def.b, deviceId))
            removeSynth(k);
    }
    for (std::int32_t k = xyCount() - 1; k >= 0; --k) {
        const auto i = static_cast<std::size_t>(k);
        if (uses(xyX_[i], deviceId) || uses(xyY_[i], deviceId))
            removeXy(k);
    }
}

void VirtualChannelSet::appendXy(std::int32_t deviceId) {
    // Only pairs with a source on deviceId take new samples; each reads both sources' current
    // samples and appends them to its cloud.
    for (std::size_t i = 0; i < clouds_.size(); ++i) {
        if (!uses(xyX_[i], deviceId) && !uses(xyY_[i], deviceId))
            continue;
        ChannelModel x;
        ChannelModel y;
        resolve(xyX_[i], x);
        resolve(xyY_[i], y);
        clouds_[i].append(x.samples, y.samples);
    }
}

void VirtualChannelSet::refillXy() {
    for (std::size_t i = 0; i < clouds_.size(); ++i) {
        // Only recording-based clouds are rebuilt from scratch; device-based clouds keep what
        // appendXy accumulated.
        if (!uses(xyX_[i], 0) && !uses(xyY_[i], 0))
            continue;
        ChannelModel x;
        ChannelModel y;
        resolve(xyX_[i], x);
        resolve(xyY_[i], y);
        clouds_[i].refill(x.samples, y.samples);
    }
}

bool VirtualChannelSet::measurementChanged(std::int32_t currentTab) {
    // Returns false without work unless the virtual set is the measured tab and some measurement
    // is on.
    if (!virtualSetMeasured(currentTab, static_cast<std::size_t>(entryCount())) ||
        !measure.anyOn()) {
        return false;
    }
    // The stored channel may point past the current entries, so it is clamped into them before
    // use.
    const std::int32_t channel = std::clamp(measure.channel, 0, entryCount() - 1);
    const ChannelModel entry = entryChannel(channel);
    bool changed = false;
    if (measure.pwmOn) {
        // pwmOnce starts a fresh tracker, so each call measures only this entry's current samples,
        // without smoothing.
        const ShownMeasurement shown = shownPwm(channel, pwmOnce(entry));
        // Once changed is true it stays true, and the new value is stored either way so the next
        // call compares against it.
        changed = changed || shown != shownPwm_;
        shownPwm_ = shown;
    }
    if (measure.levelsOn()) {
        const ShownMeasurement shown =
            shownLevels(channel, peakMean(entry.samples, entry.mvPerDiv));
        changed = changed || shown != shownLevels_;
        shownLevels_ = shown;
    }
    return changed;
}

}  // namespace zivra
