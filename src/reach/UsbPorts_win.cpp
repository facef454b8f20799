// USB port listing over the SetupAPI and the devices' hardware registry keys. Runs on the calling
// thread; keeps no state.

#include <windows.h>

#include <setupapi.h>

#include <array>

#include "reach/UsbPorts.h"
#include "reach/UsbPorts_win.h"

namespace zivra {
namespace {

constexpr DWORD kInstanceIdChars = 512;
constexpr DWORD kPortNameBytes = 512;
constexpr DWORD kFriendlyNameBytes = 1024;

// Registry strings need not be terminated; the value's size is the bound, trailing NULs go.
std::wstring fromRegistryBytes(const BYTE* data, DWORD bytes) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
    const auto end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return text;
}

// "PortName" of the device's hardware key; empty when the key or a plain-string value is
// missing (a device whose driver is not installed has none).
std::wstring readPortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == nullptr || key == INVALID_HANDLE_VALUE)
        return {};
    std::array<BYTE, kPortNameBytes> value{};
    DWORD type = 0;
    DWORD size = kPortNameBytes;
    std::wstring name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, value.data(), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        name = fromRegistryBytes(value.data(), size);
    }
    RegCloseKey(key);
    return name;
}

std::wstring readFriendlyName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::array<BYTE, kFriendlyNameBytes> value{};
    DWORD type = 0;
    DWORD size = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type, value.data(),
                                           kFriendlyNameBytes, &size)) {
        return {};
    }
    return fromRegistryBytes(value.data(), size <= kFriendlyNameBytes ? size : kFriendlyNameBytes);
}

}  // namespace

bool isInstrumentInstanceId(const std::wstring& instanceId) {
    std::wstring upper = instanceId;
    if (!upper.empty())
        CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper.size() > 16 && upper.find(L"VID_0483&PID_5740") != std::wstring::npos;
}

std::vector<UsbPortInfo> enumerateUsbPorts() {
    std::vector<UsbPortInfo> ports;
    const HDEVINFO set =
        SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ports;

    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        std::array<wchar_t, kInstanceIdChars> id{};
        if (!SetupDiGetDeviceInstanceIdW(set, &device, id.data(), kInstanceIdChars, nullptr))
            continue;
        // Terminated within the buffer on success; the last slot stays 0 regardless.
        id.back() = L'\0';
        const std::wstring instanceId(id.data());
        if (!isInstrumentInstanceId(instanceId))
            continue;
        std::wstring portName = readPortName(set, device);
        if (portName.empty())
            continue;
        UsbPortInfo info;
        info.key = DeviceKey{L"usb", instanceId};
        info.instanceId = instanceId;
        info.portName = std::move(portName);
        info.friendlyName = readFriendlyName(set, device);
        info.present = true;
        ports.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace zivra
