#pragma once
// Pure functions; callable from any thread.
//
// The parts of a DeviceKey's id: a "wifi" id is the device number, "@" and the host; a "cloud"
// id is the device number.

#include <cstdint>
#include <string>

#include "common/DeviceKey.h"

namespace zivra {

inline const std::wstring kKindUsb = L"usb";
inline const std::wstring kKindWifi = L"wifi";
inline const std::wstring kKindCloud = L"cloud";

// The text after the first "@" when the "@" is not the last character; empty otherwise (the key
// has no host).
std::wstring keyHost(const DeviceKey& key);

// "wifi": the text before the first "@" when it is non-empty and all decimal digits, else 0.
// "cloud": the whole id read the same way. Other kinds: 0. Values beyond 32 bits give 0.
std::int32_t keyDeviceNumber(const DeviceKey& key);

// "wifi" key of a device number and host.
DeviceKey wifiKey(std::int32_t deviceNumber, const std::wstring& host);

}  // namespace zivra
