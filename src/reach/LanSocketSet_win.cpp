// Threads: see LanSocketSet.h.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <mswsock.h>

#include <mutex>

#include "reach/LanSocketSet.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace zivra {

struct LanSocketSet::Handles {
    std::array<SOCKET, kCount> sockets{INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
};

namespace {

// Winsock is started once for the process and stays up until it ends.
int startWinsock() {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        WSADATA wsa;
        result = WSAStartup(MAKEWORD(2, 2), &wsa);
    });
    return result;
}

// Prepares one socket for bind(). It returns 0 on success or the first Winsock error code; the
// caller closes the socket on failure.
int setUp(SOCKET s, std::uint16_t port, bool broadcast) {
    // Nobody else may bind our ports with SO_REUSEADDR and read our datagrams.
    BOOL exclusive = TRUE;
    // SO_EXCLUSIVEADDRUSE only takes effect when it is set before the bind below.
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return WSAGetLastError();
    u_long nonBlocking = 1;
    // Non-blocking, so receive() reports Empty instead of waiting when nothing is queued.
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return WSAGetLastError();
    if (broadcast) {
        BOOL on = TRUE;
        if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                       sizeof on) != 0) {
            return WSAGetLastError();
        }
    }
    // A datagram that met a closed port would otherwise make the next receive fail with
    // WSAECONNRESET; UDP has no connection to reset.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
             nullptr);
    return 0;
}

}  // namespace

LanSocketSet::LanSocketSet() : handles_(std::make_unique<Handles>()) {}

// Releases all sockets, so the ports are free again once the set is destroyed.
LanSocketSet::~LanSocketSet() {
    close();
}

LanSocketSet::BindResult LanSocketSet::bind(const std::array<std::uint16_t, kCount>& ports,
                                            std::size_t broadcastIndex) {
    // Closing first lets a second bind replace an earlier one without holding the old ports.
    close();
    if (const int err = startWinsock(); err != 0)
        return {false, 0, err};
    // Only the socket at broadcastIndex gets SO_BROADCAST, and an index of kCount or more gives
    // none. On any failure the sockets opened so far are closed, so the set is either fully bound
    // or fully unbound.
    for (std::size_t i = 0; i < kCount; ++i) {
        const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const int err =
            s == INVALID_SOCKET ? WSAGetLastError() : setUp(s, ports[i], i == broadcastIndex);
        if (err != 0) {
            if (s != INVALID_SOCKET)
                closesocket(s);
            close();
            return {false, ports[i], err};
        }
        handles_->sockets[i] = s;
    }
    return {true, 0, 0};
}

void LanSocketSet::close() {
    for (SOCKET& s : handles_->sockets) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        s = INVALID_SOCKET;
    }
}

// Checking the first socket is enough because bind() either fills every entry or leaves all of
// them invalid.
bool LanSocketSet::isBound() const {
    return handles_->sockets[0] != INVALID_SOCKET;
}

// Bit i of the result is set when socket i has data or an error, so sockets 0 and 2 ready give
// 0b101 = 5. A timeout and a poll failure both give 0, and a negative timeout makes WSAPoll wait
// indefinitely.
unsigned LanSocketSet::waitReadable(std::chrono::milliseconds timeout) {
    WSAPOLLFD fds[kCount];
    for (std::size_t i = 0; i < kCount; ++i) {
        fds[i].fd = handles_->sockets[i];
        fds[i].events = POLLRDNORM;
        fds[i].revents = 0;
    }
    const int n = WSAPoll(fds, kCount, static_cast<INT>(timeout.count()));
    if (n <= 0)
        return 0;
    unsigned mask = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        // POLLERR also sets the bit so that receive() is called and reports the error.
        if (fds[i].revents & (POLLRDNORM | POLLERR))
            mask |= 1u << i;
    }
    return mask;
}

// The output arguments are written only when Datagram is returned and are left untouched
// otherwise.
LanSocketSet::Received LanSocketSet::receive(std::size_t index, std::string& payload,
                                             std::uint32_t& sourceAddress,
                                             std::uint16_t& sourcePort) {
    const SOCKET s = handles_->sockets[index];
    if (s == INVALID_SOCKET)
        return Received::Error;
    char buffer[kReceiveBuffer];
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int n = ::recvfrom(s, buffer, static_cast<int>(sizeof buffer), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n == SOCKET_ERROR) {
        switch (WSAGetLastError()) {
            case WSAEWOULDBLOCK:
                return Received::Empty;
            case WSAEMSGSIZE:    // too long: the cut datagram is gone from the queue
            case WSAECONNRESET:  // an ICMP report about an earlier send
                return Received::Dropped;
            default:
                return Received::Error;
        }
    }
    if (from.sin_family != AF_INET)
        return Received::Dropped;
    payload.assign(buffer, static_cast<std::size_t>(n));
    sourceAddress = ntohl(from.sin_addr.s_addr);
    sourcePort = ntohs(from.sin_port);
    return Received::Datagram;
}

bool LanSocketSet::sendTo(std::size_t index, std::uint32_t address, std::uint16_t port,
                          std::string_view payload) {
    const SOCKET s = handles_->sockets[index];
    // 65507 is the largest IPv4 UDP payload: 65535 minus an 8-byte UDP header and a 20-byte IP
    // header.
    if (s == INVALID_SOCKET || payload.size() > 65507)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    const int n = ::sendto(s, payload.data(), static_cast<int>(payload.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A send that accepted fewer bytes than the payload also counts as failure.
    return n == static_cast<int>(payload.size());
}

}  // namespace zivra
