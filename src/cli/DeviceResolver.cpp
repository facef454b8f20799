/*
 * Resolves the DEVICE text in a fixed order: a network device first, then a USB instance id looked
 * up in the supplied listing, else a port name. Instance ids match exactly before matching without
 * ASCII case, and only listed entries that have a port name count. A port always resolves, taking
 * a listed instance id as its key when one is known for it.
 */
#include "cli/DeviceResolver.h"

#include <algorithm>

#include "cli/NetworkDevice.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

wchar_t asciiUpper(wchar_t c) {
    // Only a to z are folded; other characters, non-ASCII letters included, compare unchanged.
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return asciiUpper(x) == asciiUpper(y); });
}

ResolvedDevice fromEntry(const UsbPortInfo& entry) {
    return {DeviceKey{L"usb", entry.instanceId}, entry.portName};
}

}  // namespace

bool DeviceResolver::isInstanceId(std::wstring_view device) {
    if (device.find(L'\\') != std::wstring_view::npos)
        return true;
    // Slides a four-character window over the text, so "ab-vid_12" matches at index 3 while "COM3"
    // never does.
    for (std::size_t i = 0; i + 4 <= device.size(); ++i) {
        if (equalsIgnoringAsciiCase(device.substr(i, 4), L"VID_"))
            return true;
    }
    return false;
}

std::optional<ResolvedDevice> DeviceResolver::resolve(std::wstring_view device,
                                                      const std::vector<UsbPortInfo>& ports) {
    if (device.empty())
        return std::nullopt;
    if (const auto network = NetworkDevice::parse(wideToUtf8(device)))
        return ResolvedDevice{network->key(), std::wstring(device)};
    if (isInstanceId(device)) {
        for (const auto& entry : ports) {
            if (entry.instanceId == device && !entry.portName.empty())
                return fromEntry(entry);
        }
        for (const auto& entry : ports) {
            if (equalsIgnoringAsciiCase(entry.instanceId, device) && !entry.portName.empty()) {
                return fromEntry(entry);
            }
        }
        return std::nullopt;
    }
    for (const auto& entry : ports) {
        if (entry.portName == device && !entry.instanceId.empty())
            return fromEntry(entry);
    }
    return ResolvedDevice{DeviceKey{L"usb", std::wstring(device)}, std::wstring(device)};
}

}  // namespace zivra
