// Runs on the user-interface thread only.
#include "shell/DeviceController.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "engine/DisplayList.h"
#include "engine/Scales.h"
#include "link/MessageCodec.h"
#include "shell/DeviceKeyParts.h"
#include "shell/WorkerCallbacks.h"

namespace zivra {
namespace {

// Returns a pointer into ports that is valid only while that vector lives; nullptr when no port
// has the instance id.
const UsbPortInfo* findPort(const std::vector<UsbPortInfo>& ports, const std::wstring& id) {
    for (const UsbPortInfo& p : ports) {
        if (p.instanceId == id)
            return &p;
    }
    return nullptr;
}

}  // namespace

DeviceController::DeviceController(Collaborators c)
    : c_(std::move(c)), reach_(c_.reach ? *c_.reach : noNetwork_) {
    // The virtual set looks up its channels through this resolver, by tab id, at the time it needs
    // them.
    virtualSet_.setResolver([this](const SynthSource& source, ChannelModel* out) {
        return resolveChannel(source, out);
    });
}

bool DeviceController::resolveChannel(const SynthSource& source, ChannelModel* out) const {
    // The source's deviceId is used as a tab id. The lookup fails for an id of 0 or below, for a
    // missing tab or session, and for an index outside the snapshot: for example, index 2 of two
    // channels returns false.
    if (!out || source.deviceId <= 0)
        return false;
    const DeviceTab* tab = tabs_.find(source.deviceId);
    if (!tab || !tab->session)
        return false;
    std::vector<ChannelModel> snapshot = tab->session->channelSnapshot();
    if (source.channelIndex < 0 ||
        source.channelIndex >= static_cast<std::int32_t>(snapshot.size()))
        return false;
    *out = std::move(snapshot[static_cast<std::size_t>(source.channelIndex)]);
    return true;
}

// ---- device list ------------------------------------------------------------------------------

void DeviceController::refreshDeviceList() {
    // After shutdown nothing is enumerated or probed, even though closing tabs calls this.
    if (shuttingDown_)
        return;
    // The reach does its upkeep first, so that the cloud row and network rows built below reflect
    // the current tabs.
    reach_.upkeep(tabs_);

    std::vector<UsbPortInfo> ports = c_.ports.enumerate();
    PortProbeSet::Context context;
    // A port already held by a USB tab is reported to the probe set as taken. tabUnidentified is
    // set when any ready USB tab has device number 0.
    context.heldByTab = [this](const std::wstring& id) {
        return tabs_.findByKey({kKindUsb, id}) != nullptr;
    };
    context.readyTabSession = [this](std::int32_t number) -> SessionHandle* {
        DeviceTab* tab = tabs_.readyWithDeviceNumber(number);
        return tab ? tab->session.get() : nullptr;
    };
    bool tabUnidentified = false;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DeviceTab& tab = tabs_.at(i);
        if (tab.key.kind == kKindUsb && tab.sessionReady() && tab.session->deviceNumber() == 0)
            tabUnidentified = true;
    }
    context.tabUnidentified = tabUnidentified;
    context.notice = [this](const std::wstring& text) { showNotice(text); };
    context.create = [this](const UsbPortInfo& port) -> std::shared_ptr<SessionHandle> {
        auto session = c_.sessions.createSerial(port.key, port.portName);
        // Probe sessions report state changes through the probe callback and not a tab callback,
        // so their messages reach onSessionState with a negative id.
        if (session)
            session->setOnStateChanged(probeStateCallback(c_.poster));
        return session;
    };
    probes_.refresh(ports, now(), context);
    // Recovery uses the same port enumeration as the probes did, so both see one snapshot.
    recoverUsbTabs(ports);

    DeviceListInputs in;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DeviceTab& tab = tabs_.at(i);
        DeviceListInputs::Tab t;
        t.key = tab.key;
        if (tab.session) {
            t.ready = tab.session->isReady();
            t.name = tab.session->name();
            t.deviceNumber = tab.session->deviceNumber();
            t.relay = tab.session->isRelay();
        }
        if (tab.key.kind == kKindUsb) {
            // A USB tab gets a port name only while its port is still enumerated.
            if (const UsbPortInfo* port = findPort(ports, tab.key.id))
                t.portName = port->portName;
        }
        in.tabs.push_back(std::move(t));
    }
    for (const auto& [id, probe] : probes_.probes()) {
        // Only ready probes become rows; probes that are not ready count only through
        // anyUnidentified.
        if (!probe.session->isReady())
            continue;
        DeviceListInputs::Probe p;
        p.key = probe.session->key();
        p.name = probe.session->name();
        p.deviceNumber = probe.session->deviceNumber();
        p.portName = probe.portName;
        in.readyProbes.push_back(std::move(p));
    }
    in.unidentifiedUsb = tabUnidentified || probes_.anyUnidentified();
    in.lanDevices = reach_.lanDevices();
    in.accountDevices = reach_.accountDevices();
    in.cloud = reach_.cloudRow();
    in.previous = deviceList_;
    in.storedName = [this](std::int32_t number) { return c_.settings.deviceName(number); };
    // Names are stored before the build, so storedName already returns the names of devices that
    // are ready now.
    persistNames();

    std::vector<DeviceListEntry> list = buildDeviceList(in);
    // The left panel and tab strip are redrawn only when the shown list changes; the new list is
    // stored either way.
    if (!sameShownList(list, deviceList_)) {
        deviceList_ = std::move(list);
        refreshLeftPanel();
        // Tab titles fall back on the rows' names.
        c_.view.tabStripChanged();
    } else {
        deviceList_ = std::move(list);
    }
}

void DeviceController::persistNames() {
    // On every refresh, each ready tab and each ready probe writes its device number and name to
    // the settings.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DeviceTab& tab = tabs_.at(i);
        if (tab.sessionReady())
            c_.settings.rememberDeviceName(tab.session->deviceNumber(), tab.session->name());
    }
    for (const auto& [id, probe] : probes_.probes()) {
        if (probe.session->isReady())
            c_.settings.rememberDeviceName(probe.session->deviceNumber(), probe.session->name());
    }
}

void DeviceController::recoverUsbTabs(const std::vector<UsbPortInfo>& ports) {
    const auto t = now();
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        DeviceTab& tab = tabs_.at(i);
        // Only failed USB tabs whose port is enumerated again are restarted.
        if (tab.key.kind != kKindUsb || !tab.session ||
            tab.session->state() != SessionState::Failed || !findPort(ports, tab.key.id))
            continue;
        // A session is restarted at most every 2 s; a port that opens but never answers
        // would otherwise be reopened on every refresh.
        const auto it = nextRecovery_.find(tab.id);
        if (it != nextRecovery_.end() && t < it->second)
            continue;
        // The next allowed restart time is set before the attempt, so a failing restart also waits
        // a full interval. triggerPushed is reset only when restartIdentify returns true.
        nextRecovery_[tab.id] = t + kRecoveryInterval;
        if (tab.session->restartIdentify())
            tab.triggerPushed = false;
    }
}

// ---- connecting -------------------------------------------------------------------------------

void DeviceController::connectDevice(const DeviceKey& key) {
    // Connecting is refused while the firmware page is shown.
    if (firmwarePageShown) {
        showNotice(L"请先关闭升级页");
        return;
    }
    if (key.kind == kKindCloud) {
        // A cloud key starts the rendezvous through the reach, and the list is refreshed at once
        // so the attempt's row appears.
        reach_.connectCloud(key);
        refreshDeviceList();
        return;
    }
    // An existing tab for the key is selected when ready; otherwise it is closed and a fresh one
    // is opened.
    if (DeviceTab* tab = tabs_.findByKey(key)) {
        if (tab->sessionReady()) {
            selectTab(tab->id);
            return;
        }
        closeTab(tab->id);
    }
    status_.clearNotice();

    if (key.kind != kKindUsb) {
        const std::wstring host = keyHost(key);
        std::shared_ptr<SessionHandle> session;
        // For network keys the host comes from the key; an empty host or a failed session gives
        // the invalid-address notice and opens no tab.
        if (!host.empty())
            session = reach_.createLanSession(key, host);
        if (!session) {
            showNotice(L"设备地址无效");
            return;
        }
        openTab(key, std::move(session));
        return;
    }

    if (const PortProbe* probe = probes_.find(key.id)) {
        const SessionHandle& s = *probe->session;
        // A probe that has already identified the device defers to a ready tab with the same
        // device number, such as one reached over the LAN. Otherwise its session moves into the
        // new tab, so identification is not started again on a new link.
        if (s.isReady() && s.deviceNumber() != 0) {
            if (DeviceTab* open = tabs_.readyWithDeviceNumber(s.deviceNumber())) {
                selectTab(open->id);
                return;
            }
        }
        openTab(key, probes_.take(key.id));
        return;
    }
    std::wstring port;
    // Without a probe, the port name comes from the list row's detail and then from a fresh
    // enumeration; an empty name still goes to createSerial.
    for (const DeviceListEntry& row : deviceList_) {
        if (row.key == key) {
            port = row.detail;
            break;
        }
    }
    if (port.empty()) {
        const std::vector<UsbPortInfo> ports = c_.ports.enumerate();
        if (const UsbPortInfo* p = findPort(ports, key.id))
            port = p->portName;
    }
    std::shared_ptr<SessionHandle> session = c_.sessions.createSerial(key, port);
    if (!session) {
        showNotice(L"设备地址无效");
        return;
    }
    probes_.forgetFailed(key.id);
    openTab(key, std::move(session));
}

void DeviceController::toggleConnect() {
    if (firmwarePageShown) {
        showNotice(L"请先关闭升级页");
        return;
    }
    if (DeviceTab* tab = tabs_.current()) {
        closeTab(tab->id);
        return;
    }
    for (const DeviceListEntry& row : deviceList_) {
        if (row.online && !row.connected) {
            // The key is copied because connectDevice refreshes deviceList_, which would leave a
            // reference into it dangling.
            const DeviceKey key = row.key;  // the list may change under connectDevice
            connectDevice(key);
            return;
        }
    }
}

// ---- tabs ---------------------------------------------------------------------------------------

std::int32_t DeviceController::openTab(const DeviceKey& key,
                                       std::shared_ptr<SessionHandle> session) {
    // The id is taken before add so that the callbacks carry it, and they are set before
    // startIdentify so that no state change is missed. The final selectTab relies on add giving
    // the tab this same id.
    const std::int32_t id = tabs_.nextId();
    if (session) {
        session->setOnStateChanged(tabStateCallback(c_.poster, id));
        session->setOnData(tabDataCallback(c_.poster, id));
    }
    DeviceTab& tab = tabs_.add(key, session);
    rebuildDisplayList();
    reach_.tabOpened(tab);
    if (session) {
        session->startIdentify();
        session->requestStartup();
    }
    selectTab(id);
    return id;
}

void DeviceController::selectTab(std::int32_t id) {
    // An unknown id does nothing. The tab's limits are refreshed before they and the trigger
    // settings are pushed to the view.
    DeviceTab* tab = tabs_.find(id);
    if (!tab)
        return;
    tabs_.setCurrentId(id);
    tab->limits.refresh(limitInfos(*tab));
    ShellView& v = c_.view;
    v.setCurrentSource(id);
    v.setTriggerLevel(tab->triggerLevelMv);
    v.setTriggerPosition(tab->triggerPos);
    v.setTriggerChannel(tab->triggerChannel);
    limitsToView(*tab);
    v.repaintWaveform();
    v.relayout();
    refreshLeftPanel();
    updateStatusLine();
}

void DeviceController::selectVirtualTab() {
    // The virtual tab can be selected only while the virtual set has channels.
    if (virtualSetEmpty())
        return;
    tabs_.setCurrentId(TabList::kVirtual);
    c_.view.setCurrentSource(TabList::kVirtual);
    c_.view.relayout();
    refreshLeftPanel();
    c_.view.repaintWaveform();
    updateStatusLine();
}

void DeviceController::closeTab(std::int32_t id) {
    DeviceTab* tab = tabs_.find(id);
    if (!tab)
        return;
    // Recording stops and the reach is told before the session is stopped, and the session has up
    // to kStopWaitMs to stop before the tab is removed.
    if (tab->recorder)
        stopRecording(*tab);
    if (tab->session) {
        reach_.tabClosing(*tab);
        stopSession(*tab->session);
    }
    const bool wasCurrent = tabs_.currentId() == id;
    std::size_t position = 0;
    std::unique_ptr<DeviceTab> removed = tabs_.remove(id, &position);
    nextRecovery_.erase(id);
    const bool hadVirtual = !virtualSetEmpty();
    // Virtual channels built on this tab go with it; if that empties a set that was current, the
    // current tab is cleared too.
    virtualSet_.removeAllUsing(id);
    const bool virtualEmptied = hadVirtual && virtualSetEmpty();

    if (wasCurrent || (tabs_.currentId() == TabList::kVirtual && virtualEmptied)) {
        tabs_.setCurrentId(TabList::kNone);
        c_.view.setCurrentSource(TabList::kNone);
        rebuildDisplayList();
        if (!tabs_.empty())
            selectTab(tabs_.at(std::min(position, tabs_.size() - 1)).id);
    } else {
        rebuildDisplayList();
    }
    // The session goes with the tab; a worker that still holds it lets go when it ends.
    removed.reset();
    // The list refresh also drops this tab's row and its held port, so the port can be probed
    // again.
    c_.view.relayout();
    refreshDeviceList();
    refreshLeftPanel();
    updateStatusLine();
}

void DeviceController::stopSession(SessionHandle& session) {
    // The wait is bounded; a session that does not stop in time is still removed.
    session.stop();
    session.waitStopped(kStopWaitMs);
}

// ---- session state ------------------------------------------------------------------------------

void DeviceController::onSessionState(std::intptr_t tabId) {
    if (shuttingDown_)
        return;
    if (tabId < 0) {
        // Probes report every step of their identification; one refresh per 250 ms is enough,
        // the one-second tick catches up with the rest.
        const auto t = now();
        // The first probe message always passes; later ones within kProbeRefreshInterval of the
        // last refresh are dropped.
        if (probeRefreshed_ && t - lastProbeRefresh_ < kProbeRefreshInterval)
            return;
        probeRefreshed_ = true;
        lastProbeRefresh_ = t;
        refreshDeviceList();
        return;
    }
    DeviceTab* tab = tabs_.find(static_cast<std::int32_t>(tabId));
    // mergeTab may close this tab; when it merged, nothing more is done here.
    if (!tab || mergeTab(*tab))
        return;

    // refreshDeviceList can close tabs and move them, so the id is kept and the tab is looked up
    // again.
    const std::int32_t id = tab->id;
    refreshDeviceList();
    tab = tabs_.find(id);
    if (tab && tab->session) {
        SessionHandle& s = *tab->session;
        // Limits are stored in screen units of the range they were sent for.
        if (tab->limits.settingsChanged(limitInfos(*tab), limitSender(*tab)) &&
            tabs_.currentId() == id)
            limitsToView(*tab);
        // Measurements are resized to the channel count and given each channel's range in mV per
        // division.
        const std::int32_t count = s.channelCount();
        tab->measurements.resize(count);
        std::vector<std::int32_t> ranges;
        for (std::int32_t i = 0; i < count; ++i)
            ranges.push_back(rangeMvPerDiv(s.rangeIndex(i)));
        tab->measurements.rangesReported(ranges);
        // A single trigger that fired leaves the device paused.
        if (tab->triggerMode == 2 && tab->running && tab->session->runState() == 1)
            tab->running = false;
    }
    // These redraws run even when the tab disappeared during the refresh.
    refreshLeftPanel();
    updateStatusLine();
    c_.view.repaintWaveform();
    c_.view.tabStripChanged();
}

bool DeviceController::mergeTab(DeviceTab& tab) {
    // Only a ready tab with a nonzero device number can merge.
    if (!tab.sessionReady())
        return false;
    const std::int32_t number = tab.session->deviceNumber();
    if (number == 0)
        return false;
    DeviceTab* other = tabs_.findByDeviceNumber(number, tab.id);
    if (!other)
        return false;
    // When both tabs are ready, the one with the larger id is closed: tabs 3 and 5 close 5 and
    // keep 3. When the other tab is not ready, it is the one closed and this tab survives.
    const std::int32_t closeId = other->sessionReady() ? std::max(tab.id, other->id) : other->id;
    DeviceTab* survivor = tabs_.findByDeviceNumber(number, closeId);
    if (!survivor)
        return false;
    std::wstring text = L"同一设备已在";
    // Any kind other than Wi-Fi is named USB in the notice; Wi-Fi shows the survivor's host.
    if (survivor->key.kind != kKindWifi) {
        text += L"USB";
    } else {
        text += L"局域网（" + keyHost(survivor->key) + L"）";
    }
    text += L"打开，这个标签已合并";
    const std::int32_t survivorId = survivor->id;
    // The survivor's id is saved first, because closeTab removes a tab from the list.
    closeTab(closeId);
    selectTab(survivorId);
    showNotice(text);
    return true;
}

void DeviceController::onTick() {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        DeviceTab& tab = tabs_.at(i);
        // Each tick turns the frame counter into the last second's frame count.
        tab.framesLastSecond = tab.frameCounter;
        tab.frameCounter = 0;
    }
    // The saved screenshot name expires here once screenshots are taken.
    refreshMeasureBar();
    refreshDeviceList();
    updateStatusLine();
}

void DeviceController::shutdown(std::chrono::milliseconds linkWait) {
    // A second call returns at once.
    if (shuttingDown_)
        return;
    const auto deadline = std::chrono::steady_clock::now() + linkWait;
    // Weak link tokens are taken before anything stops, so the wait below can tell when each link
    // has really been released.
    std::vector<std::weak_ptr<const void>> links;
    for (const auto& [id, probe] : probes_.probes())
        links.push_back(probe.session->linkToken());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_.at(i).session)
            links.push_back(tabs_.at(i).session->linkToken());
    }
    probes_.stopAll();
    // Closing tabs refreshes the list; nothing may be probed again from here on.
    shuttingDown_ = true;
    // The first tab is closed each time, because removal shifts the rest forward.
    while (!tabs_.empty())
        closeTab(tabs_.at(0).id);
    // The stop sequences finish on threads of their own; a link still being closed when the
    // process ends takes its reader thread down with it in the middle of a system call.
    const auto open = [&] {
        return std::any_of(links.begin(), links.end(), [](const auto& l) { return !l.expired(); });
    };
    // The loop polls every 10 ms until every link has expired or the deadline set at entry passes.
    while (open() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace zivra
