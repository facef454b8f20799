#pragma once
// USB CDC ports of the instrument model from a Linux sysfs tree. The roots are parameters so a
// test can lay out a fake tree (tty -> interface -> USB device) and its own device folder.
// Runs on the calling thread; keeps no state.

#include <string>
#include <vector>

#include "reach/UsbPorts.h"

namespace zivra {

inline constexpr unsigned kInstrumentVendorId = 0x0483;
inline constexpr unsigned kInstrumentProductId = 0x5740;

// Every tty under <sysRoot>/class/tty whose device sits below a USB device with the instrument's
// vendor and product IDs, ordered by tty name (numbers compared by value). instanceId has the
// Windows form "USB\VID_0483&PID_5740\<serial>", with the USB bus path (such as 1-1.2) when the
// device reports no serial number; portName is <devRoot>/<tty name>.
std::vector<UsbPortInfo> enumerateUsbPortsSysfs(const std::string& sysRoot,
                                                const std::string& devRoot);

}  // namespace zivra
