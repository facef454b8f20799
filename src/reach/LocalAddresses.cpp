// Runs on the calling thread. The system listing is in LocalAddresses_posix.cpp and
// LocalAddresses_win.cpp.
#include "reach/LocalAddresses.h"

#include "common/TextConv.h"
#include "reach/Ipv4Text.h"

namespace zivra {
namespace {

bool isLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

bool isLinkLocal(std::uint32_t address) {
    return (address >> 16) == 0xA9FE;  // 169.254.0.0/16, a self-assigned address
}

// An example of the mask: a prefix of 24 gives ~(0xFFFFFFFF >> 24) = 0xFFFFFF00. A prefix of 32 is
// handled separately because shifting by 32 is undefined. An unknown prefix of 0 never matches.
bool samePrefix(std::uint32_t a, std::uint32_t b, int prefixLength) {
    if (prefixLength < 1 || prefixLength > 32)
        return false;
    const std::uint32_t mask = prefixLength == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
    return (a & mask) == (b & mask);
}

}  // namespace

std::wstring localAddressText(const std::vector<LocalIpv4>& addresses) {
    std::wstring text;
    int taken = 0;
    // Skipped loopback entries do not count toward the limit of three.
    for (const auto& a : addresses) {
        if (isLoopback(a.address))
            continue;
        if (taken == 3)
            break;
        if (taken > 0)
            text += L"、";
        text += utf8ToWide(formatIpv4(a.address));
        ++taken;
    }
    return text;
}

std::string localAddressFor(const std::vector<LocalIpv4>& addresses, std::string_view target) {
    const auto targetAddress = parseIpv4(target);
    // The first usable address is remembered as the fallback for an unparsable target or one that
    // no network contains.
    const LocalIpv4* first = nullptr;
    for (const auto& a : addresses) {
        if (isLoopback(a.address) || isLinkLocal(a.address))
            continue;
        if (!first)
            first = &a;
        if (targetAddress && samePrefix(a.address, *targetAddress, a.prefixLength))
            return formatIpv4(a.address);
    }
    return first ? formatIpv4(first->address) : std::string();
}

}  // namespace zivra
