// Main thread only: zivra-account-sim, a simulated account server on loopback UDP for the
// client's end-to-end tests. See --help.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AccountSimOptions.h"
#include "LoginDesk.h"

namespace {

using namespace zivra::accountsim;
using Clock = std::chrono::steady_clock;

// The signal handler sets this, and the loop checks it once per pass.
volatile sig_atomic_t gTerminate = 0;

extern "C" void onTerminate(int) {
    gTerminate = 1;
}

// Address holds host byte order, while the socket calls need network order.
sockaddr_in socketAddress(const Address& a) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(a.ip);
    sin.sin_port = htons(a.port);
    return sin;
}

// Returns -1 if either socket or bind fails, closing the socket when bind is the one that failed.
int boundSocket(const Address& a) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -1;
    const sockaddr_in sin = socketAddress(a);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One datagram waiting to go out: when, from which socket, to whom and what bytes.
struct Scheduled {
    Clock::time_point at;
    int fd;
    sockaddr_in to;
    std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each log line reach a reading pipe as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    AccountSimOptions options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zivra-account-sim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }

    struct sigaction action {};
    action.sa_handler = onTerminate;  // no SA_RESTART: poll returns at once
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    const int listenFd = boundSocket(options.listen);
    const int decoyFd = options.decoyFrom ? boundSocket(*options.decoyFrom) : -1;
    // Without --answer-from, the answer leaves from the listening socket itself.
    const int answerFd = options.answerFrom ? boundSocket(*options.answerFrom) : listenFd;
    if (listenFd < 0 || (options.decoyFrom && decoyFd < 0) || answerFd < 0) {
        std::fprintf(stderr, "zivra-account-sim: cannot bind a socket: %s\n", std::strerror(errno));
        return 1;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
    std::printf("LISTENING %s %u\n", text, static_cast<unsigned>(ntohs(bound.sin_port)));

    std::vector<Scheduled> queue;
    std::string input;
    bool inputOpen = true;
    while (!gTerminate) {
        const auto now = Clock::now();
        // Sends everything that is due; erase keeps the order, so entries due at the same time
        // leave in the order they were queued.
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            ::sendto(it->fd, it->bytes.data(), it->bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
            it = queue.erase(it);
        }
        // Waits until the earliest pending entry is due, or forever when nothing is pending.
        // Rounding up keeps poll from waking a moment early and spinning, and since every
        // remaining entry is still in the future, each wait is at least 1 ms.
        int timeoutMs = -1;
        for (const Scheduled& s : queue) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(s.at - now).count();
            timeoutMs = timeoutMs < 0 ? static_cast<int>(ms) : std::min<int>(timeoutMs, ms);
        }
        // Slot 1 watches standard input; poll skips an entry with a negative fd.
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0)
            continue;  // a signal; the loop condition decides
        // A hangup also sets revents, so a closed pipe leads to read returning 0.
        if (fds[1].revents != 0) {
            char buffer[256];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0)
                break;  // end of input: whoever started us is gone
            input.append(buffer, static_cast<std::size_t>(n));
            // "quit" is searched for in all input gathered so far, not line by line.
            if (input.find("quit") != std::string::npos)
                break;
            // Keeps the gathered input from growing without bound.
            if (input.size() > 4096)
                input.clear();
        }
        if (fds[0].revents == 0)
            continue;
        // At 64 KiB the buffer holds any UDP payload, and making it static keeps it off the stack.
        static char datagram[65536];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(listenFd, datagram, sizeof datagram, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        const Answer answer =
            answerDatagram(options, std::string_view(datagram, static_cast<std::size_t>(n)));
        std::printf("%s\n", answer.log.c_str());
        // --late delays the decoy, the junk and the answer alike; with 0 they go out at the top of
        // the next pass.
        const auto at = Clock::now() + std::chrono::milliseconds(options.lateMs);
        // The decoy goes out only when there is a real reply, so --silent suppresses it too.
        if (answer.reply && decoyFd >= 0)
            queue.push_back({at, decoyFd, from, decoyReply()});
        for (const std::string& junk : answer.junk)
            queue.push_back({at, listenFd, from, junk});
        if (answer.reply)
            queue.push_back({at, answerFd, from, *answer.reply});
    }
    return 0;
}
