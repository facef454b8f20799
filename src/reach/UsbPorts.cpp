#include "reach/UsbPorts.h"

// Runs on the calling thread.

namespace zivra {

std::wstring portForInstance(const std::wstring& instanceId) {
    for (const UsbPortInfo& port : enumerateUsbPorts()) {
        if (port.instanceId == instanceId)
            return port.portName;
    }
    return {};
}

}  // namespace zivra
