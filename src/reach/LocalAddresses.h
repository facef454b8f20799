#pragma once
// This computer's IPv4 addresses on the local networks: the listing comes from the system
// (getifaddrs on Linux, GetAdaptersAddresses on Windows), the choices made from it are
// portable. All functions run on the calling thread and keep no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zivra {

struct LocalIpv4 {
    std::uint32_t address = 0;  // host byte order
    int prefixLength = 0;       // on-link prefix, 0..32

    friend bool operator==(const LocalIpv4&, const LocalIpv4&) = default;
};

// Unicast IPv4 addresses of interfaces that are up and not loopback, in the system's adapter
// order. Empty when there are none or the query fails.
std::vector<LocalIpv4> listLocalIpv4();

// For the status line: up to three addresses (127.x.x.x skipped) joined with "、"; empty when
// none is left.
std::wstring localAddressText(const std::vector<LocalIpv4>& addresses);

// The address to tell a peer we can be reached at. Addresses beginning with 127. or 169.254.
// are never chosen. When target is a dotted IPv4 address, the first address whose on-link
// network (its own prefix length, 1..32 bits) contains target wins; otherwise, or when none
// does, the first usable address. Empty when there is none.
std::string localAddressFor(const std::vector<LocalIpv4>& addresses, std::string_view target);

}  // namespace zivra
