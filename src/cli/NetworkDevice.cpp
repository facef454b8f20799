// Pure; any thread.
#include "cli/NetworkDevice.h"

#include <charconv>

#include "common/TextConv.h"
#include "reach/Ipv4Text.h"

namespace zivra {
namespace {

constexpr std::string_view kCloudPrefix = "cloud:";

// Only 1 to 10 ASCII digits pass, so signs, spaces and empty text fail before from_chars. Ten
// digits can still overflow: from_chars reports "2147483648" as out of range, and that gives
// nullopt.
std::optional<std::int32_t> parseNumber(std::string_view text) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

DeviceKey NetworkDevice::key() const {
    if (kind == Kind::Cloud)
        return DeviceKey{L"cloud", std::to_wstring(number)};
    return DeviceKey{L"wifi", std::to_wstring(number) + L"@" + utf8ToWide(host)};
}

bool NetworkDevice::looksLikeOne(std::string_view text) {
    return text.find('@') != std::string_view::npos || text.starts_with(kCloudPrefix);
}

std::optional<NetworkDevice> NetworkDevice::parse(std::string_view text) {
    if (text.starts_with(kCloudPrefix)) {
        const auto number = parseNumber(text.substr(kCloudPrefix.size()));
        if (!number)
            return std::nullopt;
        return NetworkDevice{Kind::Cloud, *number, {}};
    }
    const auto at = text.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto number = parseNumber(text.substr(0, at));
    // The host is everything after the first '@' and must pass parseIpv4; the number is everything
    // before it.
    const std::string_view host = text.substr(at + 1);
    if (!number || !parseIpv4(host))
        return std::nullopt;
    return NetworkDevice{Kind::Lan, *number, std::string(host)};
}

}  // namespace zivra
