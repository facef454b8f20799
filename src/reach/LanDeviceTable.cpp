// Not thread-safe; the owner's lock guards every call.
#include "reach/LanDeviceTable.h"

#include <algorithm>

#include "common/TextConv.h"

namespace zivra {

// A requested capacity of 0 is raised to 1.
LanDeviceTable::LanDeviceTable(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

bool LanDeviceTable::beacon(std::int64_t deviceNumber, const std::string& host,
                            const std::wstring& name, Clock::time_point now) {
    const std::wstring wideHost = utf8ToWide(host);
    // The id joins the number and the host, so the same device number from two hosts makes two
    // entries, and the map's ascending order follows this text.
    const std::wstring id = std::to_wstring(deviceNumber) + L"@" + wideHost;
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        // When the table is full, a new id is kept only if makeRoom evicts an entry. Otherwise it
        // is counted in refused_ and nothing changes.
        if (entries_.size() >= capacity_ && !makeRoom(now)) {
            ++refused_;
            return false;
        }
        entries_.emplace(id, Entry{name, wideHost, now, true});
        return true;
    }
    Entry& e = it->second;
    e.lastSeen = now;
    bool changed = false;
    // An empty announced name never clears a known one.
    if (!name.empty() && name != e.name) {
        e.name = name;
        changed = true;
    }
    if (!e.online) {
        e.online = true;
        changed = true;
    }
    return changed;
}

bool LanDeviceTable::makeRoom(Clock::time_point now) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // An entry counts as offline by its flag or because its lastSeen is already 30 seconds
        // old, so an entry that refresh has not yet marked can still be evicted. Of these entries,
        // the one with the earliest lastSeen goes.
        const bool offline = !it->second.online || now - it->second.lastSeen >= kOnlineWindow;
        if (offline && (oldest == entries_.end() || it->second.lastSeen < oldest->second.lastSeen))
            oldest = it;
    }
    if (oldest == entries_.end())
        return false;
    entries_.erase(oldest);
    return true;
}

void LanDeviceTable::touchHost(const std::string& host, Clock::time_point now) {
    const std::wstring suffix = L"@" + utf8ToWide(host);
    for (auto& [id, e] : entries_) {
        if (id.size() > suffix.size() &&
            id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) {
            // Only lastSeen moves here; the online flag follows at the next refresh.
            e.lastSeen = now;
        }
    }
}

bool LanDeviceTable::refresh(Clock::time_point now) {
    bool changed = false;
    for (auto& [id, e] : entries_) {
        // An entry last seen at t stays online while now is before t+30s and turns offline from
        // t+30s.
        const bool online = now - e.lastSeen < kOnlineWindow;
        if (online != e.online) {
            e.online = online;
            changed = true;
        }
    }
    return changed;
}

std::vector<LanDeviceInfo> LanDeviceTable::devices() const {
    std::vector<LanDeviceInfo> out;
    out.reserve(entries_.size());
    for (const auto& [id, e] : entries_)
        out.push_back({DeviceKey{L"wifi", id}, e.name, e.host, e.online});
    return out;
}

}  // namespace zivra
