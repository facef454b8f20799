// Any thread.
#include "account/AccountServers.h"

#include <charconv>
#include <cstdlib>

#include "common/BuiltinConfig.h"

namespace zivra {
namespace {

bool isBlank(char c) {
    // Only space, tab, CR and LF count as blanks.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Digits only, at most maxDigits of them, value at most maxValue.
std::optional<std::uint32_t> decimal(std::string_view text, std::size_t maxDigits,
                                     std::uint32_t maxValue) {
    // The digit check rejects signs, blanks and empty text before from_chars. The digit limit
    // bounds the length, and the value limit then rejects, for example, "65536" for a port.
    // Leading zeros pass here: "070" gives 70.
    if (text.empty() || text.size() > maxDigits ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > maxValue)
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> AccountServers::builtIn() {
    // The built-in array is copied into a fresh vector on each call.
    return {builtin::kAccountServers.begin(), builtin::kAccountServers.end()};
}

std::vector<std::string> AccountServers::parseList(std::string_view text) {
    std::vector<std::string> entries;
    while (true) {
        // substr(0, npos) takes the rest of the text for the last entry. For example, "a:1, ,b:2,"
        // gives "a:1" and "b:2"; the blank and trailing entries are dropped.
        const std::size_t comma = text.find(',');
        const std::string_view entry = trimmed(text.substr(0, comma));
        if (!entry.empty())
            entries.emplace_back(entry);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return entries;
}

std::optional<ServerCandidate> AccountServers::parseCandidate(std::string_view text) {
    // Everything after the first colon is the port text, so "h:80:90" fails as a port and ":80"
    // fails for want of a host.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const auto port = decimal(text.substr(colon + 1), 5, 65535);
    // "h:0" is rejected, while "h:00080" passes as port 80.
    if (!port || *port == 0)
        return std::nullopt;
    return ServerCandidate{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(*port)};
}

std::optional<std::uint32_t> AccountServers::parseDottedIpv4(std::string_view host) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = host.find('.');
        const bool last = part == 3;
        // Each of the first three parts needs a dot after it and the fourth must have none. So
        // "1.2.3" fails at the third part and "1.2.3.4.5" fails at the fourth.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const std::string_view digits = host.substr(0, dot);
        const auto value = decimal(digits, 3, 255);
        // A lone "0" is allowed, but "01" is not.
        if (!value || (digits.size() > 1 && digits.front() == '0'))
            return std::nullopt;
        address = (address << 8) | *value;
        if (!last)
            host.remove_prefix(dot + 1);
    }
    return address;
}

std::vector<std::string> AccountServers::choose(std::optional<std::string_view> environmentValue,
                                                std::string_view settingValue) {
    if (environmentValue) {
        auto fromEnvironment = parseList(*environmentValue);
        // An environment value that holds only blanks and commas counts as unset and falls through
        // to the setting.
        if (!fromEnvironment.empty())
            return fromEnvironment;
    }
    auto fromSetting = parseList(settingValue);
    if (!fromSetting.empty())
        return fromSetting;
    return builtIn();
}

std::vector<std::string> AccountServers::fromEnvironment(std::string_view settingValue) {
    const char* value = std::getenv(kEnvironmentVariable);
    // The getenv result is read at once and not kept.
    return choose(value ? std::optional<std::string_view>(value) : std::nullopt, settingValue);
}

}  // namespace zivra
