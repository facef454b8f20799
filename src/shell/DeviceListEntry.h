#pragma once
// A value type; used on the user-interface thread (the left panel gets copies).

#include <cstdint>
#include <string>
#include <vector>

#include "common/DeviceKey.h"

namespace zivra {

// One row of the device list.
struct DeviceListEntry {
    DeviceKey key;        // what connectDevice receives when the row is chosen
    std::wstring name;    // ends in " · ID " and the device number when that is known
    std::wstring detail;  // the COM port name for USB rows
    std::wstring status;  // "USB", "LAN · host", "离线", "云端", ...
    bool online = false;  // can be connected now
    bool connected = false;
    bool busy = false;     // a cloud attempt for this device is in progress
    std::int32_t uid = 0;  // device number, 0 when none was reported
    std::int32_t rank =
        0;  // 0 USB tab, 1 probe, 2 connected LAN, 3 LAN, 4 offline USB tab, 5 account

    // Equal as the user sees them: uid and rank are not compared.
    bool sameShown(const DeviceListEntry& other) const {
        return key == other.key && name == other.name && detail == other.detail &&
               status == other.status && online == other.online && connected == other.connected &&
               busy == other.busy;
    }
};

inline bool sameShownList(const std::vector<DeviceListEntry>& a,
                          const std::vector<DeviceListEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].sameShown(b[i]))
            return false;
    }
    return true;
}

}  // namespace zivra
