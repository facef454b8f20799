// Runs on a simulator's main thread (see SimSignals.h).
#include "SimSignals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace zivra::sim {

TermSignals::~TermSignals() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TermSignals::open(std::string& error) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Signals must be blocked before signalfd is opened; otherwise INT, TERM or HUP would take
    // their default action and end the process instead of being queued as readable data.
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        error = std::string("sigprocmask: ") + std::strerror(errno);
        return false;
    }
    // Passing -1 creates a new descriptor; SFD_NONBLOCK makes a read with nothing pending fail
    // with EAGAIN instead of stalling the poll loop.
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void printEventLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushes every line explicitly, so it still reaches the tests at once if standard output is
    // not line-buffered.
    std::fflush(stdout);
}

}  // namespace zivra::sim
