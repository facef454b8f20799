#pragma once
// Instruments on USB: virtual COM ports of vendor 0x0483, product 0x5740. Both functions run
// on the calling thread, take no lock and keep no state.

#include <string>
#include <vector>

#include "common/DeviceKey.h"

namespace zivra {

struct UsbPortInfo {
    DeviceKey key;              // kind "usb", id = instanceId
    std::wstring instanceId;    // letter case as the system reports it
    std::wstring portName;      // COM5 on Windows, /dev/ttyACM0 on Linux
    std::wstring friendlyName;  // empty when the device has none
    bool present = true;

    friend bool operator==(const UsbPortInfo&, const UsbPortInfo&) = default;
};

// Present matching devices with a port, in the system's enumeration order.
std::vector<UsbPortInfo> enumerateUsbPorts();

// Port of the first entry whose instance ID equals instanceId exactly; empty when none.
std::wstring portForInstance(const std::wstring& instanceId);

}  // namespace zivra
