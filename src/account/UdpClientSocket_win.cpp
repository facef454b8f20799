// Used by one worker thread at a time.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "account/UdpClientSocket.h"

namespace zivra {
namespace {

SOCKET socketOf(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

}  // namespace

// Started once and kept for the life of the process; Winsock counts its users.
bool UdpClientSocket::startup() {
    // The lambda runs once per process. A failed start is remembered and returned on every later
    // call, and nothing here calls WSACleanup.
    static const bool started = [] {
        WSADATA wsa;
        return ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return started;
}

std::unique_ptr<UdpClientSocket> UdpClientSocket::open() {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return nullptr;
    return std::unique_ptr<UdpClientSocket>(new UdpClientSocket(static_cast<std::intptr_t>(s)));
}

UdpClientSocket::~UdpClientSocket() {
    ::closesocket(socketOf(handle_));
}

bool UdpClientSocket::connect(const Ipv4Endpoint& to) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(to.address);
    sin.sin_port = htons(to.port);
    return ::connect(socketOf(handle_), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
}

bool UdpClientSocket::send(std::string_view datagram) {
    // 65507 is the largest UDP payload over IPv4 (65535 minus 20 IP and 8 UDP header bytes). The
    // check also keeps the int cast below exact.
    if (datagram.size() > 65507)
        return false;
    const int sent =
        ::send(socketOf(handle_), datagram.data(), static_cast<int>(datagram.size()), 0);
    return sent != SOCKET_ERROR && static_cast<std::size_t>(sent) == datagram.size();
}

AccountSocket::Received UdpClientSocket::receive(std::chrono::milliseconds timeout,
                                                 std::string& datagram, Ipv4Endpoint& from) {
    const SOCKET s = socketOf(handle_);
    // The same clamp as on POSIX: at least 1 ms, at most one minute.
    const long long waitMs = std::clamp<long long>(timeout.count(), 1, 60000);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // The wait is split into seconds and microseconds; for example, 1500 ms becomes {1, 500000}.
    timeval tv{static_cast<long>(waitMs / 1000), static_cast<long>((waitMs % 1000) * 1000)};
    // Winsock ignores select's first argument; only the set passed matters.
    const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
    if (ready == 0)
        return Received::TimedOut;
    if (ready == SOCKET_ERROR)
        return Received::Failed;

    char buffer[kMaxDatagramBytes];
    sockaddr_in sin{};
    int sinLength = sizeof sin;
    // Without MSG_TRUNC, Winsock reports a datagram longer than the buffer as WSAEMSGSIZE instead
    // of a length.
    const int n = ::recvfrom(s, buffer, static_cast<int>(sizeof buffer), 0,
                             reinterpret_cast<sockaddr*>(&sin), &sinLength);
    if (n == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error == WSAEMSGSIZE)
            return Received::Oversize;  // the datagram was longer than the buffer and is gone
        if (error == WSAEWOULDBLOCK || error == WSAEINTR)
            return Received::TimedOut;
        return Received::Failed;  // e.g. WSAECONNRESET: nothing listens at the candidate
    }
    // As on POSIX, an unexpected family or short address leaves from as a default endpoint.
    if (sin.sin_family != AF_INET || sinLength < static_cast<int>(sizeof sin)) {
        from = Ipv4Endpoint{};
    } else {
        from = Ipv4Endpoint{ntohl(sin.sin_addr.s_addr), ntohs(sin.sin_port)};
    }
    datagram.assign(buffer, static_cast<std::size_t>(n));
    return Received::Datagram;
}

}  // namespace zivra
