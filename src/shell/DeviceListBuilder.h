#pragma once
// Pure function; called on the user-interface thread.
//
// Builds the device list from what the shell knows at one moment: the tabs, the identified
// port probes, the local-network devices, the account's devices and the cloud attempt. Every
// device number appears once, from its best source (the lowest rank).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/DeviceKey.h"
#include "shell/DeviceListEntry.h"

namespace zivra {

struct DeviceListInputs {
    // One per device tab, in tab order.
    struct Tab {
        DeviceKey key;
        bool ready = false;
        std::wstring name;  // the session's reported name
        std::int32_t deviceNumber = 0;
        bool relay = false;     // the session runs over the relay
        std::wstring portName;  // USB tabs: the COM port of the key, when enumerated
    };
    // One per port probe whose session is Ready, in table order.
    struct Probe {
        DeviceKey key;
        std::wstring name;
        std::int32_t deviceNumber = 0;
        std::wstring portName;
    };
    // One per device of the local-network discovery list.
    struct LanDevice {
        DeviceKey key;  // "wifi"
        std::wstring name;
        bool online = false;
    };
    // The cloud attempt's row text (empty: none) for its device number.
    struct CloudRow {
        std::int32_t deviceNumber = 0;
        std::wstring text;
        bool busy = false;
    };

    std::vector<Tab> tabs;
    std::vector<Probe> readyProbes;
    // A probe or a USB tab is Ready with device number 0.
    bool unidentifiedUsb = false;
    std::vector<LanDevice> lanDevices;
    std::vector<std::int32_t> accountDevices;
    CloudRow cloud;
    // The list shown until now (names and details of tabs that went offline are carried over).
    std::vector<DeviceListEntry> previous;
    // The stored "DeviceName" of a device number (empty when none).
    std::function<std::wstring(std::int32_t deviceNumber)> storedName;
};

std::vector<DeviceListEntry> buildDeviceList(const DeviceListInputs& in);

}  // namespace zivra
