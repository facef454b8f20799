// Used by one worker thread at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "account/UdpClientSocket.h"

namespace zivra {
namespace {

int fdOf(std::intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

bool UdpClientSocket::startup() {
    return true;
}

std::unique_ptr<UdpClientSocket> UdpClientSocket::open() {
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started through exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<UdpClientSocket>(new UdpClientSocket(fd));
}

UdpClientSocket::~UdpClientSocket() {
    ::close(fdOf(handle_));
}

bool UdpClientSocket::connect(const Ipv4Endpoint& to) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // The endpoint's address and port are turned into network byte order here, and back at the
    // receive side with ntohl and ntohs.
    sin.sin_addr.s_addr = htonl(to.address);
    sin.sin_port = htons(to.port);
    return ::connect(fdOf(handle_), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
}

bool UdpClientSocket::send(std::string_view datagram) {
    // MSG_NOSIGNAL turns a would-be SIGPIPE into an error return. A send shorter than the datagram
    // also counts as failure.
    const ssize_t sent = ::send(fdOf(handle_), datagram.data(), datagram.size(), MSG_NOSIGNAL);
    return sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
}

AccountSocket::Received UdpClientSocket::receive(std::chrono::milliseconds timeout,
                                                 std::string& datagram, Ipv4Endpoint& from) {
    pollfd pfd{fdOf(handle_), POLLIN, 0};
    // A zero or negative timeout still waits 1 ms, so poll never gets 0 or the endless -1. Waits
    // longer than a minute are cut to 60000 ms.
    const int waitMs = static_cast<int>(std::clamp<long long>(timeout.count(), 1, 60000));
    const int ready = ::poll(&pfd, 1, waitMs);
    // A signal that interrupts the wait is reported as an empty wait rather than a socket failure.
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return Received::TimedOut;
    if (ready < 0)
        return Received::Failed;

    char buffer[kMaxDatagramBytes];
    sockaddr_in sin{};
    socklen_t sinLength = sizeof sin;
    // MSG_TRUNC makes the result the datagram's real length, so a longer one is recognised.
    const ssize_t n = ::recvfrom(fdOf(handle_), buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sin), &sinLength);
    // MSG_DONTWAIT keeps the call from blocking if the readable datagram is gone by the time it is
    // read.
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return Received::TimedOut;
        return Received::Failed;  // e.g. ECONNREFUSED: nothing listens at the candidate
    }
    if (static_cast<std::size_t>(n) > sizeof buffer)
        return Received::Oversize;
    // An unexpected address family or short address length leaves from as a default Ipv4Endpoint,
    // not partly filled.
    if (sin.sin_family != AF_INET || sinLength < sizeof sin) {
        from = Ipv4Endpoint{};
    } else {
        from = Ipv4Endpoint{ntohl(sin.sin_addr.s_addr), ntohs(sin.sin_port)};
    }
    datagram.assign(buffer, static_cast<std::size_t>(n));
    return Received::Datagram;
}

}  // namespace zivra
