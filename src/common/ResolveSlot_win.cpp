/*
 * Resolves a host name to its first IPv4 address with Winsock's getaddrinfo. It starts and cleans
 * up Winsock around each lookup, so the call works on a thread that never initialised it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "common/ResolveSlot.h"

namespace zivra {

bool ResolveSlot::systemLookup(const std::string& host, std::uint16_t port, Ipv4Endpoint& out) {
    if (host.empty())
        return false;
    // Winsock is reference counted; the resolver thread keeps it up for its own call.
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* list = nullptr;
    bool ok = false;
    // No service is given, so the port comes from the argument rather than from the result.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list != nullptr) {
        for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
            // The length check keeps the memcpy within the returned address.
            if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
                sockaddr_in sin;
                std::memcpy(&sin, ai->ai_addr, sizeof sin);
                // ntohl converts to the host byte order that Ipv4Endpoint stores.
                out.address = ntohl(sin.sin_addr.s_addr);
                out.port = port;
                ok = true;
                break;
            }
        }
        freeaddrinfo(list);
    }
    WSACleanup();
    return ok;
}

}  // namespace zivra
