// Pure functions; any thread.
#include "firmware/VersionCode.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

namespace zivra {

std::wstring formatVersionCode(std::int32_t code) {
    if (code < 0)
        return {};
    wchar_t buffer[48];
    const int major = code / 1000000;
    const int minor = code / 10000 % 100;
    const int patch = code / 100 % 100;
    const int build = code % 100;
    if (build > 1) {
        std::swprintf(buffer, std::size(buffer), L"%d.%d.%d.%d", major, minor, patch, build);
    } else {
        std::swprintf(buffer, std::size(buffer), L"%d.%d.%d", major, minor, patch);
    }
    return buffer;
}

namespace {

// Decimal digits only, no sign; fits in 32 bits.
std::optional<std::int64_t> digits(std::string_view text) {
    // Ten digits at most keep the value below 10^10, so from_chars into int64 cannot overflow.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int32_t> parseVersionText(std::string_view text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Text without a dot is a raw code, e.g. "1020300".
    if (text.find('.') == text.npos) {
        const auto code = digits(text);
        if (!code || *code > kMax)
            return std::nullopt;
        return static_cast<std::int32_t>(*code);
    }
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const auto part = digits(text.substr(start, dot == text.npos ? text.npos : dot - start));
        if (!part)
            return std::nullopt;
        parts.push_back(*part);
        if (dot == text.npos)
            break;
        start = dot + 1;
    }
    // There must be exactly three or four parts; empty parts, as in "1..2", have already failed in
    // digits.
    if (parts.size() < 3 || parts.size() > 4)
        return std::nullopt;
    // Each part after the first fills two decimal places of the code, so it must stay within
    // 0..99.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] > 99)
            return std::nullopt;
    }
    const std::int64_t code =
        parts[0] * 1000000 + parts[1] * 10000 + parts[2] * 100 + (parts.size() == 4 ? parts[3] : 0);
    // The first part may be at most 2147, and the sum must still fit: "1.2.3" gives 1020300, while
    // "2147.99.0.0" makes 2147990000, above 2147483647, and is refused.
    if (parts[0] > kMax / 1000000 || code > kMax)
        return std::nullopt;
    return static_cast<std::int32_t>(code);
}

}  // namespace zivra
