// Winsock side of FwUdpSocket; runs on the owner's thread.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "firmware/FwUdpSocket.h"

namespace zivra {

bool FwUdpSocket::startup() {
    // Started once and kept for the life of the process.
    static const bool started = [] {
        WSADATA wsa;
        return ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return started;
}

FwUdpSocket::~FwUdpSocket() {
    close();
}

bool FwUdpSocket::open(const Ipv4Endpoint& peer) {
    close();
    if (!startup())
        return false;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    // Non-blocking: Wine's WSAPoll reports a socket readable after an ICMP error whose recv
    // would then block; a receive must never outlast its wait.
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer.port);
    to.sin_addr.s_addr = htonl(peer.address);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::closesocket(s);
        return false;
    }
    handle_ = static_cast<std::intptr_t>(s);
    return true;
}

void FwUdpSocket::close() {
    if (handle_ != kInvalid)
        ::closesocket(static_cast<SOCKET>(handle_));
    handle_ = kInvalid;
}

bool FwUdpSocket::send(std::string_view datagram) {
    if (handle_ == kInvalid || datagram.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int n =
        ::send(static_cast<SOCKET>(handle_), datagram.data(), static_cast<int>(datagram.size()), 0);
    return n == static_cast<int>(datagram.size());
}

FwUdpSocket::Receive FwUdpSocket::receive(std::string& out, std::size_t maxSize,
                                          std::chrono::milliseconds wait) {
    if (handle_ == kInvalid || maxSize >= static_cast<std::size_t>(INT_MAX))
        return Receive::Failed;
    const SOCKET s = static_cast<SOCKET>(handle_);
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    const int ready =
        ::WSAPoll(&p, 1, static_cast<INT>(std::clamp<long long>(wait.count(), 0, INT_MAX)));
    if (ready == SOCKET_ERROR)
        return Receive::Failed;
    if (ready == 0)
        return Receive::TimedOut;
    if ((p.revents & POLLRDNORM) == 0)
        return Receive::Failed;  // an error (e.g. the peer's port is closed), nothing to read
    out.resize(maxSize + 1);
    const int n = ::recv(s, out.data(), static_cast<int>(out.size()), 0);
    if (n == SOCKET_ERROR) {
        out.clear();
        const int error = ::WSAGetLastError();
        if (error == WSAEMSGSIZE)
            return Receive::Oversized;
        return error == WSAEWOULDBLOCK ? Receive::TimedOut : Receive::Failed;
    }
    if (static_cast<std::size_t>(n) > maxSize) {
        out.clear();
        return Receive::Oversized;
    }
    out.resize(static_cast<std::size_t>(n));
    return Receive::Datagram;
}

}  // namespace zivra
