#pragma once
// Runs the real zivra-cli as a child process with stdout and stderr on pipes, collects both
// and its exit status with a deadline. Runs on the test thread.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zivra::test {

class CliProcess {
  public:
    using Clock = std::chrono::steady_clock;

    struct Result {
        std::optional<int> exitCode;  // empty when it did not end before the deadline
        std::string out;
        std::string err;
    };

    // env: extra NAME=value entries on top of this process's environment. input: what the
    // program reads on stdin (a pipe closed after it); without it stdin is /dev/null.
    CliProcess(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               const std::optional<std::string>& input = std::nullopt);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig);

    // Reads both pipes to their end and reaps the process; kills it at the deadline.
    Result wait(Clock::time_point until);

    // Start, wait, done.
    static Result run(const std::vector<std::string>& args, Clock::time_point until,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const std::optional<std::string>& input = std::nullopt);

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
};

}  // namespace zivra::test
