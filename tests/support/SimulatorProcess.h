#pragma once
// Runs the instrument simulator (zivra-instrument) as a child process with its stdin and stdout
// on pipes: reads its event lines with deadlines and sends it stdin commands. Runs on the test
// thread. Plain POSIX, no project code: the simulator's own tests use it as well.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zivra::test {

class SimulatorProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // The simulator binary: $ZIVRA_INSTRUMENT when set (e.g. for a build without the tools),
    // else builtIn; empty when neither names one.
    static std::string program(const std::string& builtIn);

    SimulatorProcess(const std::string& program, const std::vector<std::string>& args);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Next stdout line (without the newline) before the deadline.
    std::optional<std::string> readLine(Clock::time_point until);
    // Reads lines until one satisfies pred.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& pred,
                                           Clock::time_point until);
    std::optional<std::string> waitForPrefix(const std::string& prefix, Clock::time_point until);
    std::optional<std::string> waitForExact(const std::string& line, Clock::time_point until);

    // Writes one command line without waiting for its answer.
    bool sendCommand(const std::string& line);
    // Sends a command and returns its answer line ("OK ..." or "ERR ...").
    std::optional<std::string> command(const std::string& line, Clock::time_point until);

    // Asks the process to end (SIGTERM) and reaps it; true when it ended before the deadline.
    bool terminate(Clock::time_point until);

    void closeStdin();
    void signal(int sig);
    // Exit status when the process ended before the deadline.
    std::optional<int> waitExit(Clock::time_point until);

    // The last lines read, for failure messages.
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

}  // namespace zivra::test
