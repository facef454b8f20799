// Runs on the user-interface thread only.
#include "shell/LeftPanelModelBuilder.h"

#include <algorithm>

#include "engine/Scales.h"
#include "engine/TracePalette.h"
#include "shell/DeviceController.h"

namespace zivra {
namespace {

// This dot joins a tab title and a channel name in a source option; for example, title "A" and
// channel "CH1" give "A·CH1".
constexpr wchar_t kDot[] = L"\u00B7";

// Precondition: tab.session is set, which the caller checks. The sample rate is derived from the
// interval: 20 µs gives 1e6 / 20 = 50000 Hz. A zero or negative interval gives 0 instead of a
// division.
void fillFromTab(const DeviceTab& tab, LeftPanelModel& m) {
    const SessionHandle& s = *tab.session;
    m.triggerLevelMv = tab.triggerLevelMv;
    m.deviceReady = s.isReady();
    m.timePerDivUs = s.timePerDivUs();
    const double interval = s.sampleIntervalUs();
    m.sampleRateHz = interval > 0 ? 1e6 / interval : 0.0;
    m.triggerChannel = tab.triggerChannel;
    m.triggerMode = tab.triggerMode;
    m.triggerEdge = tab.triggerEdge;
    const std::int32_t count = s.channelCount();
    for (std::int32_t i = 0; i < count; ++i) {
        LeftPanelChannel row;
        row.name = s.channelName(i);
        row.color = panelRowColor(i);
        row.rangeIndex = s.rangeIndex(i);
        row.visible = s.channelVisible(i);
        // A channel beyond the stored bits has never been switched: DC.
        row.acCoupled = static_cast<std::size_t>(i) < tab.acCoupled.size() &&
                        tab.acCoupled[static_cast<std::size_t>(i)];
        m.channels.push_back(std::move(row));
    }
    // The limit values shown are those of the limit control's currently chosen channel.
    const LevelLimitChannel& limits = tab.limits.limits();
    m.limitChannel = tab.limits.channel();
    m.upperOn = limits.upperOn;
    m.lowerOn = limits.lowerOn;
    m.upperExceeded = limits.upperHit;
    m.lowerExceeded = limits.lowerHit;
    m.upperMv = limits.upper;
    m.lowerMv = limits.lower;
    const MeasureSwitches& sw = tab.measurements.switches;
    m.measureChannel = sw.channel;
    m.pwmOn = sw.pwmOn;
    m.peakToPeakOn = sw.peakToPeakOn;
    m.meanOn = sw.meanOn;
    m.cursorMode = tab.cursorMode;
    m.cursorChannel = tab.cursorChannel;
    m.recordChannel = tab.recordChannel;
    m.recording = tab.recorder != nullptr;
}

// The time base and sample rate come from the entry being measured. A stale measure channel is
// first clamped within the entries; with 3 entries, an index of 7 reads entry 2.
void fillFromVirtualSet(const VirtualChannelSet& vs, LeftPanelModel& m) {
    const std::int32_t count = vs.entryCount();
    for (std::int32_t i = 0; i < count; ++i) {
        LeftPanelChannel row;
        row.name = vs.entryName(i);
        row.color = panelRowColor(i);
        row.rangeIndex = vs.entryRangeIndex(i);
        m.channels.push_back(std::move(row));
    }
    const ChannelModel measured = vs.entryChannel(clampIndex(vs.measure.channel, count));
    m.timePerDivUs = timePerDivUs(measured.pointsPerScreen, measured.sampleIntervalUs);
    m.sampleRateHz = measured.sampleIntervalUs > 0 ? 1e6 / measured.sampleIntervalUs : 0.0;
    m.cursorMode = vs.cursorMode;
    m.cursorChannel = vs.cursorChannel;
    m.measureChannel = vs.measure.channel;
    m.pwmOn = vs.measure.pwmOn;
    m.peakToPeakOn = vs.measure.peakToPeakOn;
    m.meanOn = vs.measure.meanOn;
}

}  // namespace

// For example, index 5 with count 3 gives 2, index -1 gives 0, and any index with count 0 gives 0.
std::int32_t clampIndex(std::int32_t index, std::int32_t count) {
    return count <= 0 ? 0 : std::clamp(index, 0, count - 1);
}

// Tabs without a session are skipped. An option's position therefore counts only channels of tabs
// with sessions, and the playback option, if any, comes last with the pair {0, 0}.
std::vector<SourceOption> panelSourceOptions(const DeviceController& devices) {
    std::vector<SourceOption> options;
    const TabList& tabs = devices.tabs();
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        const DeviceTab& tab = tabs.at(t);
        if (!tab.session)
            continue;
        const std::wstring title = devices.tabTitle(tab);
        const std::int32_t count = tab.session->channelCount();
        for (std::int32_t i = 0; i < count; ++i)
            options.push_back({title + kDot + tab.session->channelName(i), {tab.id, i}});
    }
    if (const PlaybackFile* file = devices.virtualSet().playback())
        options.push_back({file->fileName + kDot + file->channelName, {0, 0}});
    return options;
}

// The stored synth and XY choices are clamped to the current option count, so closing a tab cannot
// leave a choice past the end of the list.
LeftPanelModel buildLeftPanelModel(const DeviceController& devices) {
    LeftPanelModel m;
    const VirtualChannelSet& vs = devices.virtualSet();
    const PanelSelections& chosen = devices.panel;
    m.devices = devices.deviceList();
    m.recordDir = chosen.recordDir;
    m.fileLoaded = vs.hasPlayback();
    m.loadedFile = m.fileLoaded ? vs.playback()->fileName : std::wstring();
    m.virtualCurrent = devices.virtualCurrent();

    const std::vector<SourceOption> options = panelSourceOptions(devices);
    const auto optionCount = static_cast<std::int32_t>(options.size());
    m.synthSources = options;
    m.xySources = options;
    m.synthA = clampIndex(chosen.synthA, optionCount);
    m.synthB = clampIndex(chosen.synthB, optionCount);
    m.xyX = clampIndex(chosen.xyX, optionCount);
    m.xyY = clampIndex(chosen.xyY, optionCount);
    m.synthOp = chosen.synthOp;

    const auto channelName = [&devices](const SynthSource& s) -> std::optional<std::wstring> {
        const DeviceTab* tab = devices.tabs().find(s.deviceId);
        if (!tab || !tab->session)
            return std::nullopt;
        return tab->session->channelName(s.channelIndex);
    };
    // Entry indices of the virtual set: a loaded playback takes entry 0, the synthesized entries
    // follow, then the XY entries. For example, with playback and 2 synths, the synths are entries
    // 1 and 2, and XY starts at 3.
    const std::int32_t first = vs.hasPlayback() ? 1 : 0;
    for (std::int32_t k = 0; k < vs.synthCount(); ++k) {
        m.synthLabels.push_back(vs.entryLabel(first + k, channelName));
        m.synthIndices.push_back(first + k);
    }
    const std::int32_t firstXy = first + vs.synthCount();
    for (std::int32_t k = 0; k < vs.xyCount(); ++k) {
        m.xyLabels.push_back(vs.entryLabel(firstXy + k, channelName));
        m.xyIndices.push_back(firstXy + k);
    }

    // A current tab with a session wins. The virtual set is used only when no such tab is current;
    // if neither applies, the source fields keep their defaults.
    if (const DeviceTab* tab = devices.tabs().current(); tab && tab->session)
        fillFromTab(*tab, m);
    else if (m.virtualCurrent)
        fillFromVirtualSet(vs, m);
    return m;
}

}  // namespace zivra
