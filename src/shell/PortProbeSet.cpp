// Runs on the user-interface thread only.
#include "shell/PortProbeSet.h"

#include <algorithm>

#include "link/MessageCodec.h"

namespace zivra {
namespace {

// A linear search by instance ID; an empty port list matches nothing.
bool enumerated(const std::vector<UsbPortInfo>& ports, const std::wstring& instanceId) {
    return std::any_of(ports.begin(), ports.end(),
                       [&](const UsbPortInfo& p) { return p.instanceId == instanceId; });
}

// Drops every ID whose instrument is no longer enumerated, so a failed or parked instrument
// becomes eligible for a probe again only once it has been unplugged.
template <typename Set>
void keepEnumerated(Set& ids, const std::vector<UsbPortInfo>& ports) {
    for (auto it = ids.begin(); it != ids.end();) {
        if (enumerated(ports, *it))
            ++it;
        else
            it = ids.erase(it);
    }
}

}  // namespace

void PortProbeSet::refresh(const std::vector<UsbPortInfo>& ports, TimePoint now,
                           const Context& context) {
    // 1. Instruments a tab took over or that were unplugged.
    for (auto it = probes_.begin(); it != probes_.end();) {
        const std::wstring& id = it->first;
        // An unset heldByTab callback counts as no tab holding the instrument.
        if ((context.heldByTab && context.heldByTab(id)) || !enumerated(ports, id)) {
            // The post-increment moves the loop past the entry before discard erases it; nullptr
            // means the ID is not remembered, so it can be probed again later.
            discard(it++, nullptr);
        } else {
            ++it;
        }
    }
    keepEnumerated(failed_, ports);
    keepEnumerated(parked_, ports);

    // 2. Each remaining probe by its session's state.
    for (auto it = probes_.begin(); it != probes_.end();) {
        PortProbe& probe = it->second;
        SessionHandle& session = *probe.session;
        const SessionState state = session.state();
        if (state == SessionState::Ready) {
            // seenReady limits the tab nudge to the first refresh that sees this probe Ready.
            if (!probe.seenReady) {
                probe.seenReady = true;
                // The device is also open in a tab (over another path); opening it here may
                // have paused it, so let the tab's acquisition run again.
                const std::int32_t number = session.deviceNumber();
                // Device number 0 means the device has not identified itself, so no tab can match
                // it.
                if (number != 0 && context.readyTabSession) {
                    if (SessionHandle* tab = context.readyTabSession(number))
                        tab->enqueue(makeSet(DeviceParam::RunState, 0, -1));
                }
            }
            ++it;
        } else if (state == SessionState::Failed) {
            // A failure with the link still open ends the probe and remembers the ID in failed_;
            // with the link closed the session is restarted below instead.
            if (session.linkOpen()) {
                discard(it++, &failed_);
                continue;
            }
            // Restarts are throttled: nextRestart starts at created, so a probe failing at t=0
            // restarts at once, then not before t=2 s, 4 s and so on.
            if (now >= probe.nextRestart) {
                probe.nextRestart = now + kRestartInterval;
                // Each refused restart brings a busy notice, so the notice repeats at most once
                // per restart interval.
                if (!session.restartIdentify() && context.notice) {
                    const std::wstring port = probe.portName.empty() ? L"串口" : probe.portName;
                    context.notice(port + L" 被占用");
                }
            }
            ++it;
        } else if (now - probe.created >= kProbeTimeout) {
            discard(it++, &failed_);
        } else {
            ++it;
        }
    }

    // 3. One unidentified device at a time: keep the oldest (then the smallest instance ID).
    auto keep = probes_.end();
    // Finds the oldest probe that is Ready with device number 0; identified or not-yet-Ready
    // probes are never candidates.
    for (auto it = probes_.begin(); it != probes_.end(); ++it) {
        const SessionHandle& s = *it->second.session;
        if (!s.isReady() || s.deviceNumber() != 0)
            continue;
        if (keep == probes_.end() || it->second.created < keep->second.created)
            keep = it;  // map order makes the first of equally old ones the smallest ID
    }
    for (auto it = probes_.begin(); it != probes_.end();) {
        const SessionHandle& s = *it->second.session;
        // Every other unidentified Ready probe is stopped and its ID parked until unplugged or
        // until the parked set is cleared.
        if (it != keep && s.isReady() && s.deviceNumber() == 0) {
            discard(it++, &parked_);
        } else {
            ++it;
        }
    }
    // With no unidentified device left here or in a tab, parked IDs are released, and step 4 of
    // this same refresh can probe them again.
    if (keep == probes_.end() && !context.tabUnidentified)
        parked_.clear();

    // 4. New instruments.
    for (const UsbPortInfo& port : ports) {
        const std::wstring& id = port.instanceId;
        // Empty IDs are never probed, and neither is any ID already probing, failed or parked.
        if (id.empty() || probes_.count(id) || failed_.count(id) || parked_.count(id))
            continue;
        if (context.heldByTab && context.heldByTab(id))
            continue;
        if (!context.create)
            continue;
        std::shared_ptr<SessionHandle> session = context.create(port);
        if (!session)
            continue;
        PortProbe probe;
        probe.session = session;
        probe.instanceId = id;
        probe.portName = port.portName;
        probe.created = now;
        probe.nextRestart = now;
        probes_.emplace(id, std::move(probe));
        // The session is started only after its probe is in the table.
        session->startIdentify();
    }
}

std::shared_ptr<SessionHandle> PortProbeSet::take(const std::wstring& instanceId) {
    const auto it = probes_.find(instanceId);
    if (it == probes_.end())
        return nullptr;
    // Moving the session out means erasing the entry does not stop it; the caller keeps it
    // running.
    std::shared_ptr<SessionHandle> session = std::move(it->second.session);
    probes_.erase(it);
    return session;
}

const PortProbe* PortProbeSet::find(const std::wstring& instanceId) const {
    const auto it = probes_.find(instanceId);
    return it == probes_.end() ? nullptr : &it->second;
}

// The same test as the unidentified selection in refresh.
bool PortProbeSet::anyUnidentified() const {
    return std::any_of(probes_.begin(), probes_.end(), [](const auto& entry) {
        return entry.second.session->isReady() && entry.second.session->deviceNumber() == 0;
    });
}

void PortProbeSet::stopAll() {
    for (auto& [id, probe] : probes_) {
        if (probe.session)
            stopSession(*probe.session);
    }
    probes_.clear();
    failed_.clear();
    parked_.clear();
}

void PortProbeSet::stopSession(SessionHandle& session) {
    session.stop();
    // The wait is bounded by kStopWaitMs and its result is ignored, so a session slower to stop is
    // simply no longer waited for.
    session.waitStopped(kStopWaitMs);
}

void PortProbeSet::discard(std::map<std::wstring, PortProbe>::iterator it,
                           std::set<std::wstring>* into) {
    // A probe whose session was already taken has nothing to stop.
    if (it->second.session)
        stopSession(*it->second.session);
    // into, when given, is failed_ or parked_, keeping the instrument from being probed again
    // until it is unplugged.
    if (into)
        into->insert(it->first);
    probes_.erase(it);
}

}  // namespace zivra
