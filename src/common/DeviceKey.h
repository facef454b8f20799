#pragma once
// How a device is reached: kind "usb", "wifi" or "cloud" and an id whose form depends on the
// kind. Compared exactly (case-sensitive) on both strings.

#include <string>

namespace zivra {

struct DeviceKey {
    std::wstring kind;
    std::wstring id;

    friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
    friend auto operator<=>(const DeviceKey&, const DeviceKey&) = default;
};

}  // namespace zivra
