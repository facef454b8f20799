#pragma once
// Any thread; pure functions apart from fromEnvironment.
// The account server candidates: host:port texts tried in order. The built-in pair lives in
// common/BuiltinConfig.h; the environment variable ZIVRA_ACCOUNT_SERVERS or the per-user
// setting "Account"/"Servers" (both comma-separated host:port texts) replace it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivra {

struct ServerCandidate {
    std::string host;  // a name or a dotted IPv4 address
    std::uint16_t port = 0;

    friend bool operator==(const ServerCandidate&, const ServerCandidate&) = default;
};

class AccountServers {
  public:
    static constexpr const char* kEnvironmentVariable = "ZIVRA_ACCOUNT_SERVERS";
    static constexpr const char* kSettingSection = "Account";
    static constexpr const char* kSettingKey = "Servers";

    // The built-in candidates.
    static std::vector<std::string> builtIn();

    // "a:1, b:2": the comma-separated entries with blanks around them removed; empty entries
    // are dropped. Entries are not checked here (parseCandidate does that).
    static std::vector<std::string> parseList(std::string_view text);

    // Splits at the first colon: a non-empty host and a decimal port 1..65535, nothing else.
    static std::optional<ServerCandidate> parseCandidate(std::string_view text);

    // "a.b.c.d" with four decimal parts 0..255 without leading zeros; host byte order.
    static std::optional<std::uint32_t> parseDottedIpv4(std::string_view host);

    // The list the client uses: the environment's value when it names at least one entry,
    // else the setting's value when it does, else the built-in candidates.
    static std::vector<std::string> choose(std::optional<std::string_view> environmentValue,
                                           std::string_view settingValue);

    // choose() with the process's ZIVRA_ACCOUNT_SERVERS.
    static std::vector<std::string> fromEnvironment(std::string_view settingValue = {});
};

}  // namespace zivra
