/*
 * Wraps one non-blocking IPv4 datagram socket: open binds it, the simulator polls fd(), and
 * receive drains one datagram per call. The caller records each sender with setPeer, and the
 * MessageSink methods then send only to that peer, doing nothing or returning false while none is
 * set. Every outgoing datagram goes through sendTo, which stamps its address and port in sentTo_
 * so that sentToRecently can tell which destinations were written to lately.
 */
#include "UdpLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zivra::sim {

// The descriptor stays -1 until open succeeds, so a link that never opened closes nothing.
UdpLink::~UdpLink() {
    if (fd_ >= 0)
        ::close(fd_);
}

// out is written only on success, and inet_pton accepts only numeric dotted-quad text, so a host
// name fails here.
bool UdpLink::parseAddress(const std::string& host, int port, sockaddr_in& out) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
        return false;
    out = a;
    return true;
}

std::string UdpLink::addressText(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

bool UdpLink::open(const std::string& host, int port, std::string& error) {
    sockaddr_in local{};
    if (!parseAddress(host, port, local)) {
        error = "bad UDP address: " + host;
        return false;
    }
    // Non-blocking so that receive and sendTo never stall the simulator's single loop thread;
    // CLOEXEC keeps the socket out of any child process.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = "bind " + addressText(local) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on,
                 sizeof on);  // beacons may go to a broadcast address
    // With port 0 the kernel picks a free port, and reading the address back through getsockname
    // lets boundPort report the real one.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // fd_ is set only after bind has succeeded, so a failed open leaves the link closed and fd()
    // at -1.
    fd_ = fd;
    boundPort_ = ntohs(bound.sin_port);
    return true;
}

bool UdpLink::receive(std::string& payload, sockaddr_in& from) {
    if (fd_ < 0)
        return false;
    // 65536 bytes holds any UDP payload, so a datagram is never cut short.
    char buf[65536];
    while (true) {
        // Reset on every attempt because recvfrom overwrites len with the size of the sender's
        // address.
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
            payload.assign(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (errno == EINTR)
            continue;
        return false;  // nothing waiting, or an ICMP error reported on the socket: try later
    }
}

// The time comes from the caller rather than the clock, so it matches the "now" the caller uses
// elsewhere in the same pass.
void UdpLink::setPeer(const sockaddr_in& peer, Clock::time_point now) {
    peer_ = peer;
    lastHeard_ = now;
}

// Compares only the address and port, both in network byte order, and is false while no peer is
// set.
bool UdpLink::isPeer(const sockaddr_in& addr) const {
    return peer_ && peer_->sin_addr.s_addr == addr.sin_addr.s_addr &&
           peer_->sin_port == addr.sin_port;
}

std::string UdpLink::peerText() const {
    return peer_ ? addressText(*peer_) : std::string();
}

bool UdpLink::sendTo(const sockaddr_in& to, const std::string& text) {
    if (fd_ < 0)
        return false;
    const auto now = Clock::now();
    // Pruning starts only past 4096 entries and removes only entries older than an hour, so the
    // map can stay above 4096 when every entry is recent.
    if (sentTo_.size() > 4096) {
        // Only recent destinations matter; forget the rest before the map grows.
        std::erase_if(sentTo_,
                      [&](const auto& e) { return now - e.second > std::chrono::hours(1); });
    }
    // Stamped before sendto, so a destination counts as recently sent even when the send itself
    // fails.
    sentTo_[{to.sin_addr.s_addr, to.sin_port}] = now;
    const ssize_t n = ::sendto(fd_, text.data(), text.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A short or failed send returns false and is not retried.
    return n == static_cast<ssize_t>(text.size());
}

bool UdpLink::sentToRecently(const sockaddr_in& addr, Clock::time_point now,
                             std::chrono::milliseconds window) const {
    const auto it = sentTo_.find({addr.sin_addr.s_addr, addr.sin_port});
    return it != sentTo_.end() && now - it->second <= window;
}

void UdpLink::sendMessage(const std::string& text) {
    if (peer_)
        sendTo(*peer_, text);  // a full socket buffer drops the datagram
}

// Each chunk goes out as its own datagram; true means a peer was set, not that every chunk was
// sent, because sendTo's results are not checked.
bool UdpLink::sendFrame(const std::vector<std::string>& chunks) {
    if (!peer_)
        return false;
    for (const auto& c : chunks)
        sendTo(*peer_, c);
    return true;
}

void UdpLink::sendRaw(const std::string& bytes) {
    if (peer_)
        sendTo(*peer_, bytes);
}

}  // namespace zivra::sim
