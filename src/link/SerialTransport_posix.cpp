#include "link/SerialTransport.h"

// Linux: a tty opened non-blocking, raw 115 200 8N1, no flow control, exclusive; reads and
// writes wait in poll() together with an eventfd that close() signals, so no wait outlives a
// close.
//
// Threads: open on the session's identification worker, close on its stop thread (or, when
// the last reference drops inside a callback, on the reader thread itself), send on its sender
// thread, readerLoop on the reader thread of one opening.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/TextConv.h"
#include "reach/UsbPorts.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A chunk goes out once the line has been quiet this long after its last byte.
constexpr int kQuietMs = 1;

int remainingMs(Clock::time_point until) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Raw 115 200 baud 8N1: no parity, no flow control in either direction, no line processing,
// modem lines ignored (CLOCAL) so a missing carrier neither blocks nor hangs up the port.
bool applyLineSettings(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// DTR and RTS stay low, as the instrument's Windows driver settings have them. Pseudo-terminals
// have no modem lines, so a refusal is not an error.
void dropModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
}

void closePort(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // also releases the flock
}

void signalWake(int wakeFd) {
    const std::uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clearWake(int wakeFd) {
    std::uint64_t count = 0;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// One per opening: the reader of that opening ends when stop is set. The reader keeps its own
// reference, so it can still look at it after the transport itself is gone.
struct Opening {
    std::atomic<bool> stop{false};
};

// Set on a reader thread for its whole life: which transport it reads for, and its opening.
thread_local const void* tlsReaderOf = nullptr;
thread_local Opening* tlsOpening = nullptr;

}  // namespace

struct SerialTransport::Handles {
    // Signalled by close() and cleared by open(); lives as long as the transport so close()
    // can signal it without the lock that send() holds. -1 when it could not be created.
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    int fd = -1;  // the open tty, guarded by lock_

    // Serialises open() and close(): the reader thread object and the current opening.
    std::mutex lifeLock;
    std::shared_ptr<Opening> opening;

    ~Handles() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
};

SerialTransport::SerialTransport(std::wstring portName)
    : portName_(std::move(portName)), handles_(std::make_unique<Handles>()) {}

SerialTransport::~SerialTransport() {
    close();
    std::lock_guard<std::mutex> lock(lock_);
    onReceive_ = nullptr;
    onState_ = nullptr;
}

bool SerialTransport::open(const DeviceKey& key) {
    std::unique_lock<std::mutex> life(handles_->lifeLock);
    if (open_)
        return true;
    if (readerThread_.joinable()) {
        // The reader of an earlier opening ended after an error; collect it first.
        life.unlock();
        close();
        life.lock();
        if (open_)
            return true;
    }
    if (handles_->wakeFd < 0)
        return false;

    std::wstring port = key.id.empty() ? std::wstring() : portForInstance(key.id);
    if (port.empty())
        port = portName_;
    if (port.empty())
        return false;

    const std::string path = wideToUtf8(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // TIOCEXCL keeps other programs out; root is exempt from it, so an advisory lock that every
    // opener of this class takes as well refuses a second opener in any case ("busy").
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 ||
        !applyLineSettings(fd)) {
        closePort(fd);
        return false;
    }
    dropModemLines(fd);
    ::tcflush(fd, TCIOFLUSH);
    runOpeningHook();

    auto opening = std::make_shared<Opening>();
    {
        std::lock_guard<std::mutex> lock(lock_);
        clearWake(handles_->wakeFd);
        handles_->fd = fd;
        handles_->opening = opening;
        open_ = true;
        running_ = true;
    }
    readerThread_ = std::thread(&SerialTransport::readerLoop, this);
    life.unlock();

    StateCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = onState_;
    }
    if (fn)
        fn(true);
    return true;
}

void SerialTransport::close() {
    Opening* const ownOpening = tlsReaderOf == this ? tlsOpening : nullptr;
    std::unique_lock<std::mutex> life(handles_->lifeLock, std::defer_lock);
    if (ownOpening != nullptr) {
        // On the reader thread. A close() on another thread may hold the lock while it waits for
        // this reader; it has stopped the opening first, and it finishes the close itself.
        // Otherwise the holder is only passing through (an open() of the running link).
        // (No timed mutex: ThreadSanitizer does not follow its clock-based lock.)
        while (!life.try_lock()) {
            if (ownOpening->stop)
                return;
            std::this_thread::sleep_for(milliseconds(1));
        }
    } else {
        life.lock();
    }

    running_ = false;
    open_ = false;
    if (handles_->opening)
        handles_->opening->stop = true;
    if (handles_->wakeFd >= 0)
        signalWake(handles_->wakeFd);  // wakes the reader and any send() in progress

    if (readerThread_.joinable()) {
        if (ownOpening != nullptr) {
            // Called from inside a callback of the reader (e.g. the last session reference
            // dropped in onReceive): it cannot wait for itself. Its opening is marked stopped,
            // and the reader checks that through its own reference before it touches the
            // transport again, so it ends without using this object.
            readerThread_.detach();
        } else {
            readerThread_.join();
        }
    }
    handles_->opening.reset();

    int fd = -1;
    StateCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fd = handles_->fd;
        handles_->fd = -1;
        fn = onState_;
    }
    life.unlock();
    if (fd < 0)
        return;
    closePort(fd);
    if (fn)
        fn(false);
}

bool SerialTransport::send(const std::string& text) {
    if (!open_ || text.empty())
        return false;
    std::lock_guard<std::mutex> lock(lock_);
    const int fd = handles_->fd;
    if (fd < 0 || !open_)
        return false;
    const auto deadline = Clock::now() + milliseconds(kWriteTimeoutMs);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;  // the port is gone; the reader reports that
        pollfd fds[2] = {{fd, POLLOUT, 0}, {handles_->wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[1].revents & POLLIN) != 0) {
            // Timed out or closing: drop what is still queued so no half message lingers in
            // the port for the next write to complete.
            ::tcflush(fd, TCOFLUSH);
            return false;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }
    return true;
}

void SerialTransport::setReadTimeout(std::uint32_t milliseconds) {
    if (milliseconds == 0)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    readWaitMs_ = milliseconds;  // the reader uses it from its next wait on
}

// Reader thread of one opening. Gathers bytes until the line has been quiet for kQuietMs, the
// read wait has passed since the first byte, or kReadChunk bytes are in, then delivers them.
// After each callback it looks at its opening first: a set stop flag means the transport may
// already be destroyed (by that very callback), so it returns without touching it.
void SerialTransport::readerLoop() {
    int fd = -1;
    int wakeFd = -1;
    std::shared_ptr<Opening> opening;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fd = handles_->fd;
        wakeFd = handles_->wakeFd;
        opening = handles_->opening;
    }
    if (fd < 0 || wakeFd < 0 || !opening)
        return;
    // Before any callback can run, so that a close() from inside one knows where it is.
    tlsReaderOf = this;
    tlsOpening = opening.get();

    char buffer[kReadChunk];
    std::size_t have = 0;
    Clock::time_point first{};

    // False when the opening was stopped meanwhile (the transport must not be touched then).
    const auto deliver = [&]() {
        if (have == 0)
            return !opening->stop;
        ReceiveCallback fn;
        {
            std::lock_guard<std::mutex> lock(lock_);
            fn = onReceive_;
        }
        if (fn)
            fn(buffer, have);
        have = 0;
        return !opening->stop;
    };

    bool failed = false;
    while (!opening->stop) {
        std::uint32_t waitMs = 0;
        {
            std::lock_guard<std::mutex> lock(lock_);
            waitMs = readWaitMs_;
        }
        int timeout = static_cast<int>(std::min<std::uint32_t>(waitMs, 60 * 60 * 1000));
        if (have > 0)
            timeout = std::min(kQuietMs, remainingMs(first + milliseconds(waitMs)));

        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if ((fds[1].revents & POLLIN) != 0)
            break;  // close() in progress
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(fd, buffer + have, kReadChunk - have);
            if (n > 0) {
                if (have == 0)
                    first = Clock::now();
                have += static_cast<std::size_t>(n);
                const bool due = have == kReadChunk || Clock::now() >= first + milliseconds(waitMs);
                if (due && !deliver())
                    return;
                continue;
            }
            const bool gone = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && !gone)))
                continue;
            // 0: hung up (the instrument was unplugged or the other end closed); < 0: error.
            failed = true;
            break;
        }
        if (have > 0 && !deliver())
            return;
    }
    if (!failed)
        return;
    if (!deliver())
        return;

    // Error end: the port is closed here and the link reported down, unless close() took the
    // port first (it then reports it).
    running_ = false;
    open_ = false;
    int own = -1;
    StateCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (handles_->fd == fd) {
            own = fd;
            handles_->fd = -1;
        }
        fn = onState_;
    }
    if (own < 0)
        return;
    closePort(own);
    if (fn)
        fn(false);  // may destroy the transport: nothing follows
}

}  // namespace zivra
