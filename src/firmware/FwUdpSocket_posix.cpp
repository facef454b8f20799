// BSD sockets side of FwUdpSocket; runs on the owner's thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "firmware/FwUdpSocket.h"

namespace zivra {

// BSD sockets need no process-wide start.
bool FwUdpSocket::startup() {
    return true;
}

FwUdpSocket::~FwUdpSocket() {
    close();
}

bool FwUdpSocket::open(const Ipv4Endpoint& peer) {
    close();
    // SOCK_CLOEXEC keeps the descriptor out of child processes; the close above means that
    // reopening replaces any earlier socket.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer.port);
    to.sin_addr.s_addr = htonl(peer.address);
    // connect on UDP only sets the default peer; the kernel then drops datagrams from other
    // addresses and can report ICMP errors on later calls.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

void FwUdpSocket::close() {
    if (handle_ != kInvalid)
        ::close(static_cast<int>(handle_));
    handle_ = kInvalid;
}

bool FwUdpSocket::send(std::string_view datagram) {
    if (handle_ == kInvalid)
        return false;
    ssize_t n;
    do {
        // MSG_NOSIGNAL suppresses SIGPIPE; a send interrupted by a signal is retried, and a
        // partial send counts as failure.
        n = ::send(static_cast<int>(handle_), datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(datagram.size());
}

FwUdpSocket::Receive FwUdpSocket::receive(std::string& out, std::size_t maxSize,
                                          std::chrono::milliseconds wait) {
    if (handle_ == kInvalid)
        return Receive::Failed;
    const int fd = static_cast<int>(handle_);
    pollfd p{fd, POLLIN, 0};
    // A negative wait is raised to 0, so poll only looks.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    // An interrupted poll is reported as a time-out, so the caller's loop simply waits again.
    if (ready < 0)
        return errno == EINTR ? Receive::TimedOut : Receive::Failed;
    if (ready == 0)
        return Receive::TimedOut;
    // One byte more than allowed shows a datagram that is too long; MSG_TRUNC reports its
    // real length either way.
    out.resize(maxSize + 1);
    // MSG_DONTWAIT keeps recv from blocking if the readiness has gone stale. With maxSize 2047 the
    // buffer holds 2048 bytes, and a 3000-byte datagram returns n 3000 and is reported as
    // oversized.
    const ssize_t n = ::recv(fd, out.data(), out.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
        out.clear();
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Receive::TimedOut
                                                                         : Receive::Failed;
    }
    if (static_cast<std::size_t>(n) > maxSize) {
        out.clear();
        return Receive::Oversized;
    }
    out.resize(static_cast<std::size_t>(n));
    return Receive::Datagram;
}

}  // namespace zivra
