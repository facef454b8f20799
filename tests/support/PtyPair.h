#pragma once
// A pseudo-terminal for serial tests: the test holds the master (the instrument's side) and the
// code under test opens the slave by path. Runs on the test thread.

#include <chrono>
#include <cstddef>
#include <string>

namespace zivra::test {

class PtyPair {
  public:
    using Clock = std::chrono::steady_clock;

    // Opens a new pty in raw mode; ok() tells whether that worked.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Writes all of text to the master.
    bool write(const std::string& text);
    // Reads from the master until at least n bytes arrived or the deadline passed.
    std::string readAtLeast(std::size_t n, Clock::time_point until);
    // What the master can read without waiting.
    std::string readAvailable();
    // Closes the master: the slave side sees a hang-up, as when an instrument is unplugged.
    void closeMaster();

  private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace zivra::test
