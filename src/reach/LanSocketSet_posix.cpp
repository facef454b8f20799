// Threads: see LanSocketSet.h.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "reach/LanSocketSet.h"

namespace zivra {

struct LanSocketSet::Handles {
    // -1 marks a closed slot; close, isBound and receive rely on it.
    std::array<int, kCount> fds{-1, -1, -1};
};

namespace {

int winsockStyleError(int err) {
    switch (err) {
        // EPERM is folded with EACCES into access denied. Any other errno passes through as is,
        // and the status text shows it as a generic failure.
        case EACCES:
        case EPERM:
            return LanSocketSet::kErrorAccessDenied;
        case EADDRINUSE:
            return LanSocketSet::kErrorAddressInUse;
        default:
            return err;
    }
}

}  // namespace

LanSocketSet::LanSocketSet() : handles_(std::make_unique<Handles>()) {}

LanSocketSet::~LanSocketSet() {
    close();
}

LanSocketSet::BindResult LanSocketSet::bind(const std::array<std::uint16_t, kCount>& ports,
                                            std::size_t broadcastIndex) {
    // Any earlier sockets are closed first, so a second bind starts from an empty set.
    close();
    for (std::size_t i = 0; i < kCount; ++i) {
        // Non-blocking sockets let receive return Empty at once instead of waiting.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int err = fd < 0 ? errno : 0;
        if (fd >= 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_ANY);
            local.sin_port = htons(ports[i]);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                err = errno;
            } else if (i == broadcastIndex) {
                const int on = 1;
                if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
                    err = errno;
            }
        }
        // Any failure closes this socket and every one opened earlier, so the set ends either
        // fully bound or empty. The failed port and the mapped error are returned.
        if (err != 0) {
            if (fd >= 0)
                ::close(fd);
            close();
            return {false, ports[i], winsockStyleError(err)};
        }
        handles_->fds[i] = fd;
    }
    return {true, 0, 0};
}

void LanSocketSet::close() {
    for (int& fd : handles_->fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool LanSocketSet::isBound() const {
    // Checking slot 0 alone is enough: bind fills the slots in order and closes all of them on
    // failure, so slot 0 open means all are open.
    return handles_->fds[0] >= 0;
}

unsigned LanSocketSet::waitReadable(std::chrono::milliseconds timeout) {
    pollfd fds[kCount];
    for (std::size_t i = 0; i < kCount; ++i)
        fds[i] = {handles_->fds[i], POLLIN, 0};
    // poll ignores slots holding -1. A timeout and a failed poll both give n <= 0 and an empty
    // mask.
    const int n = ::poll(fds, kCount, static_cast<int>(timeout.count()));
    if (n <= 0)
        return 0;
    unsigned mask = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        // POLLERR also sets the bit, so that receive reports the error and drain stops on that
        // socket.
        if (fds[i].revents & (POLLIN | POLLERR))
            mask |= 1u << i;
    }
    return mask;
}

LanSocketSet::Received LanSocketSet::receive(std::size_t index, std::string& payload,
                                             std::uint32_t& sourceAddress,
                                             std::uint16_t& sourcePort) {
    const int fd = handles_->fds[index];
    if (fd < 0)
        return Received::Error;
    char buffer[kReceiveBuffer];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC: the result is the datagram's real length, so a cut one is recognised.
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Received::Empty;
        // An interrupted call reads as Dropped, so drain keeps reading this socket instead of
        // stopping.
        return errno == EINTR ? Received::Dropped : Received::Error;
    }
    // A source that is not IPv4 is dropped as well.
    if (static_cast<std::size_t>(n) > sizeof buffer || from.sin_family != AF_INET)
        return Received::Dropped;
    payload.assign(buffer, static_cast<std::size_t>(n));
    // The address is returned in host byte order, the form formatIpv4 expects.
    sourceAddress = ntohl(from.sin_addr.s_addr);
    sourcePort = ntohs(from.sin_port);
    return Received::Datagram;
}

bool LanSocketSet::sendTo(std::size_t index, std::uint32_t address, std::uint16_t port,
                          std::string_view payload) {
    const int fd = handles_->fds[index];
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    const ssize_t n = ::sendto(fd, payload.data(), payload.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A partial send counts as a failure.
    return n == static_cast<ssize_t>(payload.size());
}

}  // namespace zivra
