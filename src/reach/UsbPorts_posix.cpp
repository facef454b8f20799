#include <cstdlib>

#include "reach/UsbPorts.h"
#include "reach/UsbPortsSysfs.h"

// Runs on the calling thread.

namespace zivra {
namespace {

// ZIVRA_SYSFS_ROOT and ZIVRA_DEV_ROOT, when set, stand in for /sys and /dev: end-to-end tests
// present a pseudo-terminal as an instrument port through them.
std::string rootFromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

std::vector<UsbPortInfo> enumerateUsbPorts() {
    return enumerateUsbPortsSysfs(rootFromEnvironment("ZIVRA_SYSFS_ROOT", "/sys"),
                                  rootFromEnvironment("ZIVRA_DEV_ROOT", "/dev"));
}

}  // namespace zivra
