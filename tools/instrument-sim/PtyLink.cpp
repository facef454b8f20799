/*
 * Plays the instrument's serial port on a pseudo-terminal master. open creates the master
 * non-blocking, sets raw 115200 line settings and atomically points the optional link path at the
 * slave; close undoes both. Reads drain everything the host has written. Writes go straight to the
 * master, and whatever it refuses is queued in pending_ and sent by later flush calls ahead of any
 * new text. Frames go out only while that queue is empty, and the drop fault halves each frame
 * after dropAfterFrames_ whole ones and sets dropRequested_ for the caller.
 */
#include "PtyLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zivra::sim {

PtyLink::PtyLink(std::string linkPath) : linkPath_(std::move(linkPath)) {}

PtyLink::~PtyLink() {
    close();
}

bool PtyLink::open(std::string& error) {
    close();
    // O_NOCTTY keeps the master from becoming the simulator's controlling terminal; non-blocking
    // mode is what lets writeSome return 0 instead of stalling.
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[256] = {};
    // grantpt and unlockpt must succeed before the host can open the slave; ptsname_r supplies the
    // slave's path.
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("pty set-up: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Settings made through the master apply to the slave: raw bytes, no echo, no line editing,
    // 115200 8N1 like the instrument's port.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Each open starts a new serving: the host counts as attached, nothing is queued and the frame
    // count for the drop fault restarts.
    fd_ = fd;
    slavePath_ = name;
    attached_ = true;
    pending_.clear();
    framesThisServing_ = 0;
    dropRequested_ = false;
    // A link failure closes the new pty again, so open either succeeds fully or leaves nothing
    // open.
    if (!placeLink(error)) {
        close();
        return false;
    }
    return true;
}

void PtyLink::close() {
    if (fd_ < 0)
        return;
    removeLink();
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    dropRequested_ = false;
}

bool PtyLink::placeLink(std::string& error) {
    if (linkPath_.empty())
        return true;
    struct stat st {};
    // A missing path or an existing symlink may be replaced; a regular file or directory with that
    // name is refused.
    if (::lstat(linkPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = "--link path exists and is not a symlink: " + linkPath_;
        return false;
    }
    // Replace atomically so a client never sees the name missing or half made.
    const std::string temp = linkPath_ + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(slavePath_.c_str(), temp.c_str()) != 0) {
        error = "symlink " + temp + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(temp.c_str(), linkPath_.c_str()) != 0) {
        error = "rename to " + linkPath_ + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void PtyLink::removeLink() {
    if (linkPath_.empty() || slavePath_.empty())
        return;
    // Only our own link: someone may have pointed the name elsewhere meanwhile.
    char target[512] = {};
    // readlink does not terminate the text, so only its n bytes are compared; a target of 511
    // bytes or more is read cut short and does not match.
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath_ == std::string(target, static_cast<std::size_t>(n))) {
        ::unlink(linkPath_.c_str());
    }
}

void PtyLink::markHostClosed() {
    attached_ = false;
    pending_.clear();  // a closed port loses what was in flight
}

bool PtyLink::checkReattached() {
    if (fd_ < 0 || attached_)
        return attached_;
    // A poll with no requested events still reports POLLHUP while no process holds the slave; once
    // that clears, the host counts as back. A poll error leaves the state unchanged.
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLERR)) == 0)
        attached_ = true;
    return attached_;
}

bool PtyLink::readInto(std::string& out) {
    char buf[4096];
    while (fd_ >= 0) {
        // Reads until the master has nothing more, so one call takes everything the host has
        // written so far; a read of 0 bytes also returns false.
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;  // EIO: no process holds the slave any more
    }
    return true;
}

std::size_t PtyLink::writeSome(const char* data, std::size_t size) {
    if (fd_ < 0 || !attached_ || size == 0)
        return 0;
    while (true) {
        const ssize_t n = ::write(fd_, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        return 0;
    }
}

void PtyLink::flush() {
    if (pending_.empty())
        return;
    const std::size_t n = writeSome(pending_.data(), pending_.size());
    pending_.erase(0, n);
}

void PtyLink::writeWhole(const std::string& text) {
    // While older bytes wait, new text may only queue behind them, whole, up to kMaxPending in
    // all; writing it directly would put it ahead of the queued tail.
    if (!pending_.empty()) {
        if (pending_.size() + text.size() <= kMaxPending)
            pending_ += text;
        return;  // else dropped
    }
    const std::size_t n = writeSome(text.data(), text.size());
    if (n < text.size())
        pending_.assign(text, n, std::string::npos);
}

void PtyLink::sendMessage(const std::string& text) {
    if (fd_ < 0 || !attached_)
        return;
    writeWhole(text);
}

bool PtyLink::readyForFrame() const {
    return fd_ >= 0 && attached_ && pending_.empty();
}

bool PtyLink::sendFrame(const std::vector<std::string>& chunks) {
    if (!readyForFrame())
        return false;
    // With dropAfterFrames_ 3, frames 1 to 3 go out whole, and every later one is cut in half and
    // reported as not sent.
    if (dropAfterFrames_ > 0 && framesThisServing_ >= dropAfterFrames_) {
        writeHalf(chunks);
        dropRequested_ = true;
        return false;
    }
    std::string bytes;
    for (const auto& c : chunks)
        bytes += c;
    writeWhole(bytes);
    ++framesThisServing_;
    return true;
}

void PtyLink::sendRaw(const std::string& bytes) {
    if (fd_ < 0 || !attached_)
        return;
    writeWhole(bytes);
}

void PtyLink::writeHalf(const std::vector<std::string>& chunks) {
    std::string bytes;
    for (const auto& c : chunks)
        bytes += c;
    // This is half of the joined bytes, rounded down. They are written only once the queue has
    // drained, and any part the master refuses is not queued.
    bytes.resize(bytes.size() / 2);
    flush();
    if (pending_.empty())
        writeSome(bytes.data(), bytes.size());
}

}  // namespace zivra::sim
