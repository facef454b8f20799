#pragma once
// Where the cloud rendezvous looks for its server and what it proves itself with. Built from
// the built-in configuration, replaced in part by a per-user setting (filled in by the window
// from its settings store) and by the environment variable ZIVRA_RENDEZVOUS_SERVERS, which
// wins over both. Value type; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivra {

struct RendezvousConfig {
    static constexpr const char* kServersVariable = "ZIVRA_RENDEZVOUS_SERVERS";
    // The per-user setting with the same list: section "Settings", this key.
    static constexpr const wchar_t* kServersSettingKey = L"RendezvousServers";

    // "host:port" texts in the order they are tried; the port is used only for resolving the
    // name, every datagram goes to port 1258.
    std::vector<std::string> servers;
    std::string clientKeyPrefix;  // used only inside the connection token's digest
    int clientPassword = 0;

    // The shipped values (src/common/BuiltinConfig.h).
    static RendezvousConfig builtIn();

    // The shipped values with the server list replaced by settingServers when that parses, and
    // then by the environment variable when it is set and parses. Either text is a
    // comma-separated list of host:port entries.
    static RendezvousConfig resolve(std::optional<std::string_view> settingServers,
                                    const char* environmentValue);
    // resolve(settingServers, getenv(kServersVariable)) with the client key prefix and password
    // of KeySettings::process() (the built-in ones unless the user set others).
    static RendezvousConfig fromEnvironment(
        std::optional<std::string_view> settingServers = std::nullopt);

    // Splits "a:1, b:2" into its entries. Empty when the text is empty or any entry is not a
    // non-empty host, a colon and a port 1..65535 (spaces around entries are ignored).
    static std::vector<std::string> parseServerList(std::string_view text);

    friend bool operator==(const RendezvousConfig&, const RendezvousConfig&) = default;
};

}  // namespace zivra
