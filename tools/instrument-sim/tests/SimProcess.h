#pragma once
// Test harness: runs zivra-instrument as a child process with its stdin and stdout on pipes and
// waits for its event lines with deadlines. Runs on the test thread.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zivra::sim::test {

using Clock = std::chrono::steady_clock;

// Every wait in these tests is bounded by this; a passing run never comes near it.
inline constexpr auto kWait = std::chrono::seconds(15);
inline Clock::time_point deadline() {
    return Clock::now() + kWait;
}

class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Next stdout line (without the newline) before the deadline.
    std::optional<std::string> readLine(Clock::time_point until);
    // Reads lines until one satisfies pred; the lines before it stay in history().
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& pred,
                                           Clock::time_point until);
    std::optional<std::string> waitForPrefix(const std::string& prefix, Clock::time_point until);
    std::optional<std::string> waitForExact(const std::string& line, Clock::time_point until);

    // Sends one command line and returns its answer ("OK ..." or "ERR ...").
    std::optional<std::string> command(const std::string& line);

    void closeStdin();
    void signal(int sig);
    // Exit status when the process ended before the deadline.
    std::optional<int> waitExit(Clock::time_point until);

    // Every line read so far, for failure messages.
    std::string history() const;

  private:
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::string buffer_;
    bool eof_ = false;
    std::vector<std::string> lines_;
    std::optional<int> exitStatus_;
};

}  // namespace zivra::sim::test
