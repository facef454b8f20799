// Runs on the calling thread.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "reach/LocalAddresses.h"

namespace zivra {

std::vector<LocalIpv4> listLocalIpv4() {
    std::vector<LocalIpv4> out;
    const ULONG flags = GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
    // 16 KiB is enough for most machines; otherwise the call says how much it needs, and we
    // try once more with that.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    ULONG rc = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size, 0);
        rc = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR)
        return out;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* sa = unicast->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET)
                continue;
            sockaddr_in sin;
            std::memcpy(&sin, sa, sizeof sin);
            LocalIpv4 entry;
            entry.address = ntohl(sin.sin_addr.s_addr);
            entry.prefixLength = unicast->OnLinkPrefixLength;
            out.push_back(entry);
        }
    }
    return out;
}

}  // namespace zivra
