/*
 * Host side of the simulator's pseudo-terminal for tests: open puts the slave in raw non-blocking
 * mode, send and fill wait with poll up to a deadline, and received bytes collect in buffer_.
 * nextMessage then cuts one brace-balanced JSON object out of buffer_, while readUntilContains
 * hands over everything read so far. waitClosed drains until the simulator hangs up. decodeBase64
 * and unpackCodes reverse the simulator's base64 and 12-bit code packing so that tests can check
 * sample data.
 */
#include "HostPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zivra::sim::test {
namespace {

// Milliseconds left for poll, rounded up so that a deadline 0.2 ms away still waits 1 ms, and held
// to 0..60000 so that a past deadline polls once without waiting and a far one waits at most a
// minute per poll.
int remainingMs(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// Length of the whole object starting at buffer[start] (a "{"), or 0 when it is unfinished.
std::size_t objectLength(const std::string& buffer, std::size_t start) {
    // Tracks depth and whether the scan is inside a string, so braces within strings, and a quote
    // after a backslash, are not counted.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = start; i < buffer.size(); ++i) {
        const char c = buffer[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            // For example, the buffer xx{"a":{}} scanned from index 2 returns 8.
            return i - start + 1;
        }
    }
    return 0;
}

}  // namespace

HostPort::~HostPort() {
    close();
}

bool HostPort::open(const std::string& path) {
    // Closing first lets one HostPort reopen a newly announced path, and buffer_ is cleared only
    // once the open succeeds, so bytes from the old link never complete a new message.
    close();
    // O_CLOEXEC: a simulator started later must not hold this slave open too.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Raw mode keeps the line discipline from echoing, editing or translating bytes, and the flush
    // drops anything queued before the test starts.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    buffer_.clear();
    return true;
}

void HostPort::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Writes all of text and polls for room whenever the pty is full; false when the port is closed,
// when a write fails with anything but EAGAIN or EINTR, or when the deadline passes, and bytes
// already written stay written.
bool HostPort::send(const std::string& text, Clock::time_point until) {
    std::size_t done = 0;
    while (done < text.size()) {
        if (fd_ < 0)
            return false;
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(until)) <= 0)
            return false;
    }
    return true;
}

// One write with no waiting: returns the number of bytes accepted, and 0 for a full buffer or an
// error.
std::size_t HostPort::trySend(const std::string& text) {
    if (fd_ < 0)
        return 0;
    const ssize_t n = ::write(fd_, text.data(), text.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Appends whatever one read returns and reports true, polling only while nothing is available;
// false on end of file, a read error or the deadline.
bool HostPort::fill(Clock::time_point until) {
    if (fd_ < 0)
        return false;
    while (true) {
        char buf[8192];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            buffer_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(until));
        if (r <= 0)
            return false;
    }
}

// Bytes before the first "{" stay in the buffer until an object completes and are then erased with
// it; an unfinished object keeps the call reading until fill fails.
std::optional<std::string> HostPort::nextMessage(Clock::time_point until) {
    while (true) {
        const auto start = buffer_.find('{');
        if (start != std::string::npos) {
            if (const auto len = objectLength(buffer_, start)) {
                std::string msg = buffer_.substr(start, len);
                buffer_.erase(0, start + len);
                return msg;
            }
        }
        if (!fill(until))
            return std::nullopt;
    }
}

// Returns the whole buffer, including text after the match, and leaves it empty, so later reads
// start fresh.
std::optional<std::string> HostPort::readUntilContains(const std::string& text,
                                                       Clock::time_point until) {
    while (buffer_.find(text) == std::string::npos) {
        if (!fill(until))
            return std::nullopt;
    }
    std::string all;
    all.swap(buffer_);
    return all;
}

// Discards incoming bytes until the slave reports the hang-up, either as a read of 0 or as EIO,
// which a pseudo-terminal slave returns once its master is closed; false on the deadline, any
// other error or a closed port.
bool HostPort::waitClosed(Clock::time_point until) {
    while (fd_ >= 0) {
        char buf[8192];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
            continue;  // what was still in flight
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return errno == EIO;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(until)) <= 0)
            return false;
    }
    return false;
}

// Strict padded decoding: the length must be a multiple of four, "=" may appear only in the third
// and fourth places of the last group, and no data character may follow a "="; "TQ==", for
// example, decodes to the single byte 0x4D.
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++pad;
                // A pad still shifts v, so the data bits stay at the top of the 24-bit value.
                v <<= 6;
                continue;
            }
            const int d = value(c);
            if (d < 0 || pad > 0)
                return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Two pads keep one byte, one pad keeps two, and none keeps all three.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Reverses packCodes12 for whole 3-byte groups: trailing bytes that do not fill a group are
// ignored, and the 0 that completed an odd count comes back as a real code; bytes BC 3A 12, for
// example, give 0xABC and 0x123.
std::vector<std::uint16_t> unpackCodes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        codes.push_back(static_cast<std::uint16_t>(bytes[i] | ((bytes[i + 1] & 0x0F) << 8)));
        codes.push_back(static_cast<std::uint16_t>((bytes[i + 2] << 4) | (bytes[i + 1] >> 4)));
    }
    return codes;
}

}  // namespace zivra::sim::test
