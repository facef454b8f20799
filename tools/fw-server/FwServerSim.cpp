// zivra-fwserver's single thread: the event loop.
#include "FwServerSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace zivra::fwsim {

// engine_ holds a reference to catalog_ and a callback capturing this, so options_ and catalog_
// must stay declared before engine_ and the object is never copied.
FwServerSim::FwServerSim(FwSimOptions options, FwCatalog catalog)
    : options_(std::move(options)),
      catalog_(std::move(catalog)),
      engine_(catalog_, options_.key, options_.seed, [this](const std::string& l) { emit(l); }) {}

FwServerSim::~FwServerSim() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FwServerSim::emit(const std::string& line) const {
    sim::printEventLine(line);
}

// The socket is bound and the --fault commands applied before "UDP <port>" is printed, so anyone
// waiting for that line finds the faults already active.
bool FwServerSim::setUp() {
    if (std::string error; !signals_.open(error)) {
        std::fprintf(stderr, "zivra-fwserver: %s\n", error.c_str());
        return false;
    }
    ::signal(SIGPIPE, SIG_IGN);
    stdinOpen_ = options_.readStdin;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::inet_pton(AF_INET, options_.host.c_str(), &local.sin_addr) != 1) {
        std::fprintf(stderr, "zivra-fwserver: bad address %s\n", options_.host.c_str());
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "zivra-fwserver: bind %s:%d: %s\n", options_.host.c_str(),
                     options_.port, std::strerror(errno));
        return false;
    }
    // With port 0 the kernel chooses the port; getsockname reads the one actually bound.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    for (const auto& fault : options_.faults) {
        std::istringstream in(fault);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::string reply;
        // A --fault must be an engine command answered OK; status, add and quit belong to stdin
        // handling and are rejected here.
        if (!engine_.command(words, reply) || reply.rfind("OK", 0) != 0) {
            std::fprintf(stderr, "zivra-fwserver: bad --fault \"%s\"\n", fault.c_str());
            return false;
        }
    }
    emit("UDP " + std::to_string(ntohs(bound.sin_port)));
    return true;
}

int FwServerSim::run() {
    if (!setUp())
        return 1;
    while (!quit_)
        loopOnce();
    return 0;
}

void FwServerSim::loopOnce() {
    // Poll waits at most one second; once stdin has closed, count 2 leaves its slot out.
    pollfd fds[3] = {{signals_.fd(), POLLIN, 0}, {fd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = stdinOpen_ ? 3 : 2;
    if (::poll(fds, count, 1000) < 0) {
        // A signal interrupting poll just starts another round; any other poll failure stops the
        // loop.
        if (errno != EINTR)
            quit_ = true;
        return;
    }
    // A readable signal descriptor stops the server before pending datagrams are read.
    if (fds[0].revents & POLLIN) {
        quit_ = true;
        return;
    }
    if (fds[1].revents)
        readSocket();
    if (stdinOpen_ && fds[2].revents)
        readStdin();
}

// The non-blocking socket is drained until recvfrom fails, which is how an empty queue ends the
// loop. The buffer holds the largest UDP datagram, and replies go back to the sender's address.
void FwServerSim::readSocket() {
    char buffer[65536];
    while (true) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return;
        const std::string request(buffer, static_cast<std::size_t>(n));
        if (options_.verbose)
            emit("RECV " + request);
        for (const auto& reply : engine_.handle(request)) {
            if (options_.verbose)
                emit("SEND " + reply);
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                     len);
        }
    }
}

// One read per wake-up; end of file or a hard error stops the server, so closing stdin ends it.
// Partial lines wait in stdinBuffer_, and lines after a quit are not run.
void FwServerSim::readStdin() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        stdinOpen_ = false;
        quit_ = true;
        return;
    }
    stdinBuffer_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while (!quit_ && (nl = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, nl);
        stdinBuffer_.erase(0, nl + 1);
        handleCommandLine(line);
    }
}

void FwServerSim::handleCommandLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return;
    std::string reply;
    // Engine commands take precedence; only words it does not know fall through to status, add and
    // quit.
    if (engine_.command(words, reply)) {
        emit(reply);
    } else if (words[0] == "status") {
        emit("OK status " + engine_.status());
    } else if (words[0] == "add") {
        long long board = 0, version = 0;
        FwImage image;
        std::string error;
        if (words.size() != 5 || !(std::istringstream(words[1]) >> board) ||
            !(std::istringstream(words[3]) >> version)) {
            emit("ERR add: needs BOARD NAME VERSION PATH");
            return;
        }
        image.name = words[2];
        image.version = static_cast<int>(version);
        if (!FwCatalog::load(words[4], image.bytes, error)) {
            emit("ERR add: " + error);
            return;
        }
        catalog_.add(static_cast<int>(board), std::move(image));
        emit("OK add");
    } else if (words[0] == "quit") {
        emit("OK quit");
        quit_ = true;
    } else {
        emit("ERR unknown command: " + words[0]);
    }
}

}  // namespace zivra::fwsim
