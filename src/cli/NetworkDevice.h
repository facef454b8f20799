#pragma once
// The network forms of zivra-cli's DEVICE argument: "NUMBER@IPv4" for an instrument on the
// local network and "cloud:NUMBER" for an instrument of the account reached through the
// rendezvous server. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/DeviceKey.h"

namespace zivra {

struct NetworkDevice {
    enum class Kind { Lan, Cloud };

    Kind kind = Kind::Lan;
    std::int32_t number = 0;
    std::string host;  // Lan only: dotted IPv4

    // The key a session to it carries: "wifi" NUMBER@HOST, or "cloud" NUMBER.
    DeviceKey key() const;

    // True when text is meant as a network device (it holds "@" or starts with "cloud:"),
    // whether or not it is well formed.
    static bool looksLikeOne(std::string_view text);
    // The device, or nothing when text is not a well-formed network device. NUMBER is 1 to
    // 10 decimal digits within 0..2147483647.
    static std::optional<NetworkDevice> parse(std::string_view text);

    friend bool operator==(const NetworkDevice&, const NetworkDevice&) = default;
};

}  // namespace zivra
