// Runs on the calling thread.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cstring>

#include "reach/LocalAddresses.h"

namespace zivra {

std::vector<LocalIpv4> listLocalIpv4() {
    std::vector<LocalIpv4> out;
    ifaddrs* list = nullptr;
    // On failure the list is empty and there is nothing to free.
    if (::getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & IFF_LOOPBACK))
            continue;
        sockaddr_in sin;
        // The copy reads the address without casting through the sockaddr pointer.
        std::memcpy(&sin, ifa->ifa_addr, sizeof sin);
        LocalIpv4 entry;
        entry.address = ntohl(sin.sin_addr.s_addr);
        if (ifa->ifa_netmask && ifa->ifa_netmask->sa_family == AF_INET) {
            sockaddr_in mask;
            std::memcpy(&mask, ifa->ifa_netmask, sizeof mask);
            entry.prefixLength = std::popcount(ntohl(mask.sin_addr.s_addr));
        }
        out.push_back(entry);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace zivra
