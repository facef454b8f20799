// Any thread; pure apart from reading the environment in fromEnvironment.
#include "reach/RendezvousConfig.h"

#include <charconv>
#include <cstdlib>

#include "common/BuiltinConfig.h"
#include "common/KeySettings.h"

namespace zivra {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Only the first colon splits the entry, so "a:b:1" gives the port text "b:1" and fails. An empty
// host or a missing colon is rejected. The whole port text must be a decimal 1..65535: "a:1x" and
// "a:" fail, and "a:080" passes as 80.
bool validEntry(std::string_view entry) {
    const auto colon = entry.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    const std::string_view host = entry.substr(0, colon);
    const std::string_view port = entry.substr(colon + 1);
    for (const char c : host) {
        // A host name or a dotted address; nothing that could be read as something else.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

RendezvousConfig RendezvousConfig::builtIn() {
    RendezvousConfig c;
    for (const auto s : builtin::kRendezvousServers)
        c.servers.emplace_back(s);
    c.clientKeyPrefix = std::string(builtin::kRendezvousClientKeyPrefix);
    c.clientPassword = builtin::kRendezvousClientPassword;
    return c;
}

// Parsing is all or nothing: one bad entry empties the result. So empty text, or a trailing comma
// as in "a:1,", gives an empty list because its last entry is empty.
std::vector<std::string> RendezvousConfig::parseServerList(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view entry = trim(text.substr(0, comma));
        if (!validEntry(entry))
            return {};
        out.emplace_back(entry);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// The environment value is applied after the setting, so it wins. Text that does not parse leaves
// the list from the step before.
RendezvousConfig RendezvousConfig::resolve(std::optional<std::string_view> settingServers,
                                           const char* environmentValue) {
    RendezvousConfig c = builtIn();
    if (settingServers) {
        if (auto list = parseServerList(*settingServers); !list.empty())
            c.servers = std::move(list);
    }
    if (environmentValue) {
        if (auto list = parseServerList(environmentValue); !list.empty())
            c.servers = std::move(list);
    }
    return c;
}

RendezvousConfig RendezvousConfig::fromEnvironment(std::optional<std::string_view> settingServers) {
    RendezvousConfig c = resolve(settingServers, std::getenv(kServersVariable));
    // The user's key settings; a malformed one leaves the built-in value (the program reports
    // it at start).
    const KeySettings keys = KeySettings::process();
    // The key prefix and password are always taken from the key settings, replacing the values
    // resolve() copied from the built-in configuration.
    c.clientKeyPrefix = keys.lookup(KeySettings::Key::RendezvousKeyPrefix).value;
    c.clientPassword =
        KeySettings::passwordNumber(keys.lookup(KeySettings::Key::RendezvousPassword).value);
    return c;
}

}  // namespace zivra
