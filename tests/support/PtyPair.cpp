/*
 * Gives serial tests a pseudo-terminal whose master end the test drives while the code under test
 * opens the slave by path. The constructor opens a non-blocking, raw-mode master or leaves `ok()`
 * false. `write` and `readAtLeast` loop over `poll` under a deadline, `readAtLeast` drains through
 * `readAvailable`, and `closeMaster` ends all further I/O by setting the descriptor to -1.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zivra::test {
namespace {

// Rounds up so that 0.3 ms left polls for 1 ms rather than 0, and clamps to 0 through 60000 so the
// value fits `poll`'s int timeout.
int remainingMs(PtyPair::Clock::time_point until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - PtyPair::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

}  // namespace

PtyPair::PtyPair() {
    // Non-blocking, so reads and writes return EAGAIN instead of stalling the test thread;
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[256] = {};
    // The slave can only be opened after `grantpt` and `unlockpt`; any failure closes the master
    // and leaves `ok()` false.
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    termios tio{};
    // Raw mode passes bytes through without echo or line editing; a failure here is ignored and
    // the pty is still used.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    master_ = fd;
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    closeMaster();
}

// Loops over partial writes and polls for room on EAGAIN, all under one 10-second deadline. False
// on a hard error, a poll timeout or a closed master.
bool PtyPair::write(const std::string& text) {
    std::size_t done = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (done < text.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(until)) <= 0)
            return false;
    }
    return done == text.size();
}

// Can return more than n bytes, because each round drains everything available, or fewer when the
// deadline passes or the slave hangs up.
std::string PtyPair::readAtLeast(std::size_t n, Clock::time_point until) {
    std::string out;
    while (out.size() < n && master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(until));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        out += readAvailable();
        // A hang-up reports POLLHUP without POLLIN; stopping here keeps the loop from spinning
        // until the deadline.
        if ((p.revents & POLLIN) == 0)
            break;  // hang-up without data
    }
    return out;
}

std::string PtyPair::readAvailable() {
    std::string out;
    char buf[4096];
    // Because the master is non-blocking, an empty buffer ends the loop through EAGAIN; an error
    // or end of file also ends it.
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return out;
}

// Can be called more than once; after the first call the descriptor is -1 and every I/O loop
// stops.
void PtyPair::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

}  // namespace zivra::test
