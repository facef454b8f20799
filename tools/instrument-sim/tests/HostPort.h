#pragma once
// Test harness: the host's end of the simulated COM port (the pty slave), opened raw, with a
// small framer of its own for the instrument's back-to-back JSON objects. Runs on the test thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimProcess.h"

namespace zivra::sim::test {

class HostPort {
  public:
    HostPort() = default;
    explicit HostPort(const std::string& path) { open(path); }
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    // Opens the slave raw and discards whatever was waiting in it (as a serial port's purge does).
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes all of text before the deadline.
    bool send(const std::string& text, Clock::time_point until = deadline());
    // Writes without waiting; how many bytes the pty took.
    std::size_t trySend(const std::string& text);

    // The next whole object the instrument sent.
    std::optional<std::string> nextMessage(Clock::time_point until = deadline());
    // Raw bytes until text has been seen; returns everything read so far (or nothing on time-out).
    std::optional<std::string> readUntilContains(const std::string& text,
                                                 Clock::time_point until = deadline());
    // True when the instrument closed its end (read gives EOF or EIO) before the deadline.
    bool waitClosed(Clock::time_point until = deadline());

  private:
    // Reads what is there (waiting until the deadline for the first byte); false on time-out,
    // EOF or error.
    bool fill(Clock::time_point until);

    int fd_ = -1;
    std::string buffer_;
};

// Standard base64 decoding for the tests; nothing on malformed text.
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text);
// Two 12-bit codes from every 3 bytes.
std::vector<std::uint16_t> unpackCodes(const std::vector<std::uint8_t>& bytes);

}  // namespace zivra::sim::test
