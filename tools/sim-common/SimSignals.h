#pragma once
// Runs on a simulator's main thread (its poll loop).
//
// What every simulator process has around its protocol: its termination signals (INT, TERM,
// HUP) as a descriptor to poll (blocked, they arrive as readable data, so the loop ends and
// cleanup runs normally), and its event lines on standard output.

#include <string>

namespace zivra::sim {

class TermSignals {
  public:
    TermSignals() = default;
    ~TermSignals();
    TermSignals(const TermSignals&) = delete;
    TermSignals& operator=(const TermSignals&) = delete;

    // Blocks the signals and opens the descriptor; false with the failing call and its reason.
    bool open(std::string& error);
    // -1 until opened.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// One event line on standard output, flushed at once: the tests read them as they come.
void printEventLine(const std::string& line);

}  // namespace zivra::sim
