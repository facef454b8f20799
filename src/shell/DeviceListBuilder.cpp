// Pure function; runs on the user-interface thread.
#include "shell/DeviceListBuilder.h"

#include <algorithm>
#include <map>

#include "shell/DeviceKeyParts.h"

namespace zivra {
namespace {

// A placeholder name. buildDeviceList treats a row still carrying it as nameless and replaces it
// with a stored name when there is one.
const std::wstring kUnnamed = L"(未命名)";

bool hasKey(const std::vector<DeviceListEntry>& rows, const DeviceKey& key) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const DeviceListEntry& r) { return r.key == key; });
}

const DeviceListEntry* previousRow(const DeviceListInputs& in, const DeviceKey& key) {
    for (const DeviceListEntry& row : in.previous) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Rows are added in rank order. Ready USB tabs are rank 0 and ready probes rank 1. LAN devices are
// rank 2 when a ready tab has the same key, else rank 3. USB tabs that are not ready are rank 4
// and account devices rank 5. keepBest later keeps the lowest rank per device number.
void collect(const DeviceListInputs& in, std::vector<DeviceListEntry>& rows) {
    for (const auto& tab : in.tabs) {
        if (tab.key.kind != kKindUsb || !tab.ready)
            continue;
        DeviceListEntry row;
        row.key = tab.key;
        row.name = tab.name.empty() ? kUnnamed : tab.name;
        row.detail = tab.portName;
        row.status = L"USB";
        row.online = true;
        row.connected = true;
        row.uid = tab.deviceNumber;
        row.rank = 0;
        rows.push_back(std::move(row));
    }
    for (const auto& probe : in.readyProbes) {
        DeviceListEntry row;
        row.key = probe.key;
        row.name = probe.name.empty() ? kUnnamed : probe.name;
        row.detail = probe.portName;
        row.status = L"USB";
        row.online = true;
        row.uid = probe.deviceNumber;
        row.rank = 1;
        rows.push_back(std::move(row));
    }
    for (const auto& lan : in.lanDevices) {
        const std::int32_t number = keyDeviceNumber(lan.key);
        // A device announcing itself without a number may be the unidentified USB one.
        if (lan.online && number == 0 && in.unidentifiedUsb)
            continue;
        DeviceListEntry row;
        row.key = lan.key;
        row.name = lan.name.empty() ? kUnnamed : lan.name;
        row.status = lan.online ? L"LAN · " + keyHost(lan.key) : L"离线";
        row.online = lan.online;
        row.connected = std::any_of(in.tabs.begin(), in.tabs.end(), [&](const auto& tab) {
            return tab.key == lan.key && tab.ready;
        });
        row.uid = number;
        row.rank = row.connected ? 2 : 3;
        rows.push_back(std::move(row));
    }
    for (const auto& tab : in.tabs) {
        // A USB tab that is not ready gets a row only when no earlier row has its key, for example
        // when a ready probe on the same port already listed it.
        if (tab.key.kind != kKindUsb || tab.ready || hasKey(rows, tab.key))
            continue;
        DeviceListEntry row;
        row.key = tab.key;
        // Name and detail fall back to the previous list, so a device that just went offline keeps
        // what was shown. The detail comes from the previous row whenever one exists, even if it
        // is empty.
        const DeviceListEntry* before = previousRow(in, tab.key);
        if (!tab.name.empty()) {
            row.name = tab.name;
        } else if (before && !before->name.empty()) {
            row.name = before->name;
        } else {
            row.name = L"(已断开)";
        }
        row.detail = before ? before->detail : tab.portName;
        row.status = L"离线";
        row.uid = tab.deviceNumber;
        row.rank = 4;
        rows.push_back(std::move(row));
    }
    for (std::int32_t number : in.accountDevices) {
        DeviceListEntry row;
        row.key = {kKindCloud, std::to_wstring(number)};
        row.name = kUnnamed;
        row.status = L"云端";
        row.uid = number;
        row.rank = 5;
        rows.push_back(std::move(row));
    }
}

// Every non-zero device number once: the first candidate of the lowest rank.
std::vector<DeviceListEntry> keepBest(std::vector<DeviceListEntry> rows) {
    // Strict comparison keeps the earliest row among equal ranks, and rows with number 0 all
    // survive. For example, number 7 at index 0 with rank 3 and at index 2 with rank 0 keeps index
    // 2 only. Kept rows stay in their collected order.
    std::map<std::int32_t, std::size_t> best;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].uid == 0)
            continue;
        const auto it = best.find(rows[i].uid);
        if (it == best.end() || rows[i].rank < rows[it->second].rank)
            best[rows[i].uid] = i;
    }
    std::vector<DeviceListEntry> kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].uid == 0 || best[rows[i].uid] == i)
            kept.push_back(std::move(rows[i]));
    }
    return kept;
}

// Returns the first ready tab with that device number, in tab order.
const DeviceListInputs::Tab* readyTab(const DeviceListInputs& in, std::int32_t number) {
    for (const auto& tab : in.tabs) {
        if (tab.ready && tab.deviceNumber == number)
            return &tab;
    }
    return nullptr;
}

}  // namespace

std::vector<DeviceListEntry> buildDeviceList(const DeviceListInputs& in) {
    std::vector<DeviceListEntry> rows;
    collect(in, rows);
    rows = keepBest(std::move(rows));

    // A row whose device is open in a ready tab takes that tab's key and connection status. The
    // exception is a USB row whose first ready tab is a network tab: it keeps its USB key and
    // status. For example, a cloud row for 42 with a ready tab keyed "42@host" becomes that wifi
    // key with status "LAN · host". It also becomes online and takes the tab's name if the tab has
    // one.
    for (DeviceListEntry& row : rows) {
        if (row.uid == 0)
            continue;
        // The device is open: the row shows how it is connected.
        if (const auto* tab = readyTab(in, row.uid)) {
            if (!(row.key.kind == kKindUsb && tab->key.kind == kKindWifi)) {
                const bool wasCloud = row.key.kind == kKindCloud;
                row.key = tab->key;
                if (tab->relay) {
                    row.status = L"已连接（服务中转）";
                } else if (tab->key.kind == kKindWifi) {
                    row.status = L"LAN · " + keyHost(tab->key);
                } else {
                    row.status = L"USB";
                }
                row.connected = true;
                if (wasCloud) {
                    row.online = true;
                    if (!tab->name.empty())
                        row.name = tab->name;
                }
            }
        }
    }

    for (DeviceListEntry& row : rows) {
        // Rows with number 0 keep what collect gave them: no cloud text, stored name or ID suffix.
        if (row.uid == 0)
            continue;
        // The cloud attempt's text replaces the status only for non-USB rows of its device number,
        // and only when that text is non-empty.
        if (row.uid == in.cloud.deviceNumber && row.key.kind != kKindUsb &&
            !in.cloud.text.empty()) {
            row.status = in.cloud.text;
            row.busy = in.cloud.busy;
        }
        if (row.name.empty() || row.name == kUnnamed) {
            // storedName may be unset or may return empty. Either way, the name stays as it is and
            // an empty one becomes the placeholder below.
            const std::wstring stored = in.storedName ? in.storedName(row.uid) : std::wstring();
            if (!stored.empty())
                row.name = stored;
        }
        if (row.name.empty())
            row.name = kUnnamed;
        // The ID suffix is added once. endsWith skips it when the name already ends with it, such
        // as a name carried over from the previous list. So "Scope" for 42 becomes "Scope · ID 42"
        // and stays that way on the next build.
        const std::wstring suffix = L" · ID " + std::to_wstring(row.uid);
        if (!endsWith(row.name, suffix))
            row.name += suffix;
    }
    return rows;
}

}  // namespace zivra
