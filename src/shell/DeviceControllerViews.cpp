// Runs on the user-interface thread only.
//
// What the device controller hands the views: the display-channel list, the current tab's
// settings for the left panel, the waveform view and the top bar, the level limits, the
// measurement cards, the status line and the tab titles.
#include <algorithm>

#include "engine/DisplayList.h"
#include "engine/Scales.h"
#include "link/MessageCodec.h"
#include "shell/DeviceController.h"
#include "shell/DeviceKeyParts.h"

namespace zivra {
namespace {

// Turns a stored channel index into one that exists among count channels. For example, channel 5
// with count 4 gives 3, and -1 gives 0. A count of zero or less gives 0.
std::int32_t clampChannel(std::int32_t channel, std::int32_t count) {
    if (count <= 0)
        return 0;
    return std::clamp(channel, 0, count - 1);
}

}  // namespace

// sources and display grow in step. They hold one entry per device tab that has a session, in tab
// order, and then the virtual set last. A tab without a session takes no slot. displayZero counts
// source indexes the same way, so both loops must skip the same tabs.
void DeviceController::rebuildDisplayList() {
    std::vector<ViewSourceRef> sources;
    std::vector<DisplaySource> display;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DeviceTab& tab = tabs_.at(i);
        if (!tab.session)
            continue;
        sources.push_back({tab.id, tab.session, nullptr});
        display.push_back({tab.session->channelCount(), tab.zeroPositions});
    }
    if (!virtualSetEmpty()) {
        DisplaySource source;
        source.channelCount = virtualSet_.entryCount();
        // Only virtual channels with a stored zero pass it on. Those at kNoZero are left unset.
        for (std::int32_t i = 0; i < source.channelCount; ++i) {
            const std::int32_t zero = virtualSet_.zeroOf(i);
            if (zero != VirtualChannelSet::kNoZero)
                source.storedZeros[i] = zero;
        }
        sources.push_back({TabList::kVirtual, nullptr, &virtualSource_});
        display.push_back(std::move(source));
    }
    // The view gets the per-source references together with the list built from them. Both must be
    // rebuilt whenever a session, a tab or the virtual set's entries change.
    displayList_ = buildDisplayList(display);
    c_.view.setSources(sources, displayList_);
}

// Finds the tab's source index by counting only the tabs with a session before it, which matches
// rebuildDisplayList's order. It then looks up that source's channel. A missing tab, a tab without
// a session or an unlisted channel all end at 200.
std::int32_t DeviceController::displayZero(std::int32_t tabId, std::int32_t channel) const {
    std::int32_t source = 0;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DeviceTab& tab = tabs_.at(i);
        if (!tab.session)
            continue;
        if (tab.id == tabId) {
            for (const DisplayChannel& d : displayList_) {
                if (d.sourceIndex == source && d.channelIndex == channel)
                    return d.zeroPos;
            }
            break;
        }
        ++source;
    }
    return 200;
}

// ready and running stay false unless the current tab has a session, so the top bar shows no
// device state for the virtual set or when there is no tab.
void DeviceController::refreshLeftPanel() {
    DeviceTab* tab = tabs_.current();
    bool ready = false;
    bool running = false;
    if (tab && tab->session) {
        SessionHandle& s = *tab->session;
        const std::int32_t count = s.channelCount();
        ready = s.isReady();
        running = ready && tab->running;
        // The limits are refreshed from the current ranges and zeros before limitsToView below
        // hands their list to the view.
        tab->limits.refresh(limitInfos(*tab));
        tab->measurements.resize(count);
        tab->cursorChannel = clampChannel(tab->cursorChannel, count);
        tab->recordChannel = clampChannel(tab->recordChannel, count);
        c_.view.setCursor(tab->cursorMode, tab->cursorChannel);
        // The trigger settings are sent once per triggerPushed flag, and only once the session is
        // ready. The channel is clamped first, so a stored index beyond this device's channel
        // count is never sent.
        if (!tab->triggerPushed && ready) {
            // Mode, edge and source follow the tab on every new connection.
            tab->triggerChannel = clampChannel(tab->triggerChannel, count);
            c_.view.setTriggerChannel(tab->triggerChannel);
            s.enqueue(makeSet(DeviceParam::TriggerSource, tab->triggerChannel, -1));
            s.enqueue(makeSet(DeviceParam::TriggerEdge, tab->triggerEdge, -1));
            s.enqueue(makeSet(DeviceParam::TriggerMode, tab->triggerMode, -1));
            tab->triggerPushed = true;
        }
        limitsToView(*tab);
    } else if (!virtualSetEmpty() && tabs_.currentId() <= TabList::kVirtual) {
        const std::int32_t count = virtualSet_.entryCount();
        virtualSet_.cursorChannel = clampChannel(virtualSet_.cursorChannel, count);
        virtualSet_.measure.channel = clampChannel(virtualSet_.measure.channel, count);
        c_.view.setCursor(virtualSet_.cursorMode, virtualSet_.cursorChannel);
        c_.view.setLevelLimits({});
    }
    c_.view.leftPanelChanged();
    c_.view.topBarDeviceState(ready, running);
}

// Gives one entry per channel: its range's millivolts per division and its display zero. The
// result is empty when the tab has no session.
std::vector<LimitChannelInfo> DeviceController::limitInfos(const DeviceTab& tab) const {
    std::vector<LimitChannelInfo> infos;
    if (!tab.session)
        return infos;
    const std::int32_t count = tab.session->channelCount();
    for (std::int32_t i = 0; i < count; ++i)
        infos.push_back({rangeMvPerDiv(tab.session->rangeIndex(i)), displayZero(tab.id, i)});
    return infos;
}

LevelLimitControl::Send DeviceController::limitSender(DeviceTab& tab) {
    // The lambda keeps its own copy of the shared pointer taken now. Limits sent later still reach
    // this session even if the tab's session is replaced or closed.
    std::shared_ptr<SessionHandle> session = tab.session;
    return [session](const LimitMessage& m) {
        if (session)
            session->enqueue(makeSet(m.upper ? DeviceParam::LimitHigh : DeviceParam::LimitLow,
                                     m.raw, m.channel));
    };
}

void DeviceController::limitsToView(const DeviceTab& tab) {
    // Without a session, the view is given the limits' list for zero channels.
    const std::int32_t count = tab.session ? tab.session->channelCount() : 0;
    c_.view.setLevelLimits(tab.limits.viewList(count));
}

void DeviceController::refreshMeasureBar() {
    c_.view.showMeasureCards(measureBar_.build(*this));
    // The recording indicator belongs to the current tab.
    const DeviceTab* tab = tabs_.current();
    // The indicator reflects only the current tab. With no recorder, the row count shown is 0.
    const bool recording = tab && tab->recorder;
    c_.view.showRecording(recording, recording ? tab->recorder->rows() : 0);
}

void DeviceController::updateStatusLine() {
    StatusLine::Inputs in;
    if (const DeviceTab* tab = tabs_.current()) {
        in.current = tab->session.get();
        in.running = tab->running;
        in.framesLastSecond = tab->framesLastSecond;
    }
    // Only probes that hold a session are reported. Network tabs are paired with their key's host.
    for (const auto& [id, probe] : probes_.probes()) {
        if (probe.session)
            in.probes.push_back(probe.session.get());
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DeviceTab& tab = tabs_.at(i);
        if (tab.key.kind == kKindWifi && tab.session)
            in.networkTabs.push_back({tab.session.get(), keyHost(tab.key)});
    }
    in.lanStatus = reach_.statusText();
    const StatusLine::Changes changes = status_.update(in, now());
    // The view is told only when status_.update reports a change in the status text or the
    // diagnostics.
    if (changes.status || changes.diagnostics)
        c_.view.statusChanged(changes.status, changes.diagnostics);
}

void DeviceController::showNotice(const std::wstring& text) {
    // The notice is stamped with the current time and shown at once, rather than at the next tick.
    status_.setNotice(text, now());
    updateStatusLine();
}

// The title is chosen in this order: the session's reported name, then the name of the device-list
// row with the same key, then a fixed label with the tab id.
std::wstring DeviceController::tabTitle(const DeviceTab& tab) const {
    if (tab.session) {
        std::wstring name = tab.session->name();
        if (!name.empty())
            return name;
    }
    for (const DeviceListEntry& row : deviceList_) {
        if (row.key == tab.key && !row.name.empty())
            return row.name;
    }
    return L"设备 " + std::to_wstring(tab.id);
}

}  // namespace zivra
