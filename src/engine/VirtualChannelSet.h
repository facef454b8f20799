#pragma once
// The main window's channels that belong to no device: the loaded recording (entry 0 while one
// is loaded), the synthesized channels, then the XY channels. Inputs of synthesized and XY
// channels are device channels, or number 0 for the recording; the resolver fetches device
// channels. Also holds the set's own cursor and measurement selections and decides when its
// measurement cards need rebuilding. User-interface thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/PlaybackFile.h"
#include "engine/ChannelModel.h"
#include "engine/MeasureCards.h"
#include "engine/SynthDef.h"
#include "engine/SynthSource.h"
#include "engine/XyCloud.h"

namespace zivra {

class VirtualChannelSet {
  public:
    // Copies the channel addressed by a source into the output; false when it is gone.
    using Resolver = std::function<bool(const SynthSource&, ChannelModel*)>;
    // The name of a device channel; nullopt when its device tab is gone.
    using DeviceChannelName = std::function<std::optional<std::wstring>(const SynthSource&)>;

    // Stored zero of an entry that has none (default placement).
    static constexpr std::int32_t kNoZero = -1;

    // Selections edited in the left panel while the set is the current source.
    std::int32_t cursorMode = 0;
    std::int32_t cursorChannel = 0;
    MeasureSwitches measure;  // measured entry and the three switches

    void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }

    // Entries.
    std::int32_t entryCount() const;
    std::wstring entryName(std::int32_t index) const;     // file name, "合成k", "XYk"; "" if none
    std::int32_t zeroOf(std::int32_t index) const;        // kNoZero for XY and invalid indexes
    void setZero(std::int32_t index, std::int32_t zero);  // ignored for XY and invalid indexes
    std::int32_t entryRangeIndex(std::int32_t index) const;
    ChannelModel entryChannel(std::int32_t index) const;  // a default record when invalid
    std::vector<ChannelModel> channelList() const;
    // The channel list with every record named by its entry name (the measurement cards').
    std::vector<ChannelModel> measuredEntries() const;

    // Left-panel label of an entry: "合成1　CH1 + CH2", "XY1　X CH1 / Y CH2"; for the recording
    // its entry name. Inputs are named by deviceName, "?" when their tab is gone.
    std::wstring entryLabel(std::int32_t index, const DeviceChannelName& deviceName) const;

    // The recording.
    bool hasPlayback() const { return playback_.has_value(); }
    const PlaybackFile* playback() const { return playback_ ? &*playback_ : nullptr; }
    PlaybackFile* playback() { return playback_ ? &*playback_ : nullptr; }
    // Parses path; on success it replaces the recording (the selections move up by one when
    // there was none, following their entries), its zero returns to the default and the XY
    // channels fed by it are refilled. On failure nothing changes and message says why.
    bool loadPlayback(const std::wstring& path, std::wstring& message);
    // The same with a parsed file (loadPlayback's second half).
    void setPlayback(PlaybackFile file);
    // Drops the recording, the synthesized and XY channels that use it and its zero; the
    // selections move down by one, not below 0. Nothing when none is loaded.
    void unloadPlayback();

    // Synthesized channels, indexes counted within them from 0.
    std::int32_t synthCount() const { return static_cast<std::int32_t>(synth_.size()); }
    const SynthDef& synth(std::int32_t k) const { return synth_[static_cast<std::size_t>(k)]; }
    void addSynth(SynthOp op, const SynthSource& a, const SynthSource& b);
    void removeSynth(std::int32_t k);

    // XY channels, indexes counted within them from 0.
    std::int32_t xyCount() const { return static_cast<std::int32_t>(clouds_.size()); }
    const XyCloud& cloud(std::int32_t k) const { return clouds_[static_cast<std::size_t>(k)]; }
    SynthSource xySourceX(std::int32_t k) const { return xyX_[static_cast<std::size_t>(k)]; }
    SynthSource xySourceY(std::int32_t k) const { return xyY_[static_cast<std::size_t>(k)]; }
    void addXy(const SynthSource& x, const SynthSource& y);
    void removeXy(std::int32_t k);
    void setXyOrigin(std::int32_t k, std::int32_t x, std::int32_t y);

    // Drops every synthesized and XY channel with an input on that device (0: the recording).
    void removeAllUsing(std::int32_t deviceId);
    // A frame of a device arrived: the XY channels it feeds take its pairs.
    void appendXy(std::int32_t deviceId);
    // The XY channels fed by the recording take the last pairs of its current window.
    void refillXy();

    // After a frame arrived: when the set is the measured source (no device tab current) and a
    // switch is on, evaluates its measured entry and returns true when what the cards show
    // changed since the last evaluation.
    bool measurementChanged(std::int32_t currentTab);

  private:
    bool resolve(const SynthSource& source, ChannelModel& out) const;
    bool isPlaybackEntry(std::int32_t index) const;
    std::int32_t synthIndex(std::int32_t index) const;  // -1 unless a synthesized entry
    std::int32_t xyIndex(std::int32_t index) const;     // -1 unless an XY entry
    std::wstring inputName(const SynthSource& source, const DeviceChannelName& deviceName) const;

    std::optional<PlaybackFile> playback_;
    std::vector<SynthDef> synth_;
    std::vector<std::int32_t> synthZeros_;
    std::int32_t playbackZero_ = kNoZero;
    std::vector<SynthSource> xyX_;
    std::vector<SynthSource> xyY_;
    std::vector<XyCloud> clouds_;
    Resolver resolver_;
    ShownMeasurement shownLevels_;
    ShownMeasurement shownPwm_;
};

}  // namespace zivra
