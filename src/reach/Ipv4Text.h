#pragma once
// Dotted IPv4 texts: strict parsing and formatting. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zivra {

// Four decimal parts 0..255 separated by dots, nothing else: no spaces, signs, leading zeros
// ("010.0.0.1" would be octal to some parsers) or shorter forms. Host byte order.
std::optional<std::uint32_t> parseIpv4(std::string_view text);

// "a.b.c.d" of a host-byte-order address.
std::string formatIpv4(std::uint32_t address);

}  // namespace zivra
