// Pure functions; callable from any thread.
#include "shell/DeviceKeyParts.h"

namespace zivra {
namespace {

// Accepts only plain decimal digits, at most ten, so the long long cannot overflow. Empty text,
// any other character, or a value above INT32_MAX gives 0. For example, "2147483648" gives 0 and
// "12a" gives 0.
std::int32_t digitsValue(const std::wstring& text) {
    if (text.empty() || text.size() > 10)
        return 0;
    long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + (c - L'0');
    }
    return value > INT32_MAX ? 0 : static_cast<std::int32_t>(value);
}

}  // namespace

std::wstring keyHost(const DeviceKey& key) {
    const auto at = key.id.find(L'@');
    // "12@host" gives "host". "12@" and an id without "@" give empty.
    if (at == std::wstring::npos || at + 1 >= key.id.size())
        return {};
    return key.id.substr(at + 1);
}

std::int32_t keyDeviceNumber(const DeviceKey& key) {
    if (key.kind == kKindWifi) {
        const auto at = key.id.find(L'@');
        // An id without "@", or with nothing before it, gives 0.
        return at == std::wstring::npos ? 0 : digitsValue(key.id.substr(0, at));
    }
    if (key.kind == kKindCloud)
        return digitsValue(key.id);
    return 0;
}

DeviceKey wifiKey(std::int32_t deviceNumber, const std::wstring& host) {
    return {kKindWifi, std::to_wstring(deviceNumber) + L"@" + host};
}

}  // namespace zivra
