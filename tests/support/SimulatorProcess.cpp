/*
 * Runs a child process with its stdin and stdout on pipes and gets its exit status through a
 * pidfd, so every wait is a poll with a deadline rather than a blocking call. readLine fills a
 * byte buffer from stdout, splits it at newlines and keeps the last 200 lines for history().
 * waitForLine, waitForPrefix, waitForExact and command are built on readLine, so lines they pass
 * over are consumed. terminate and the destructor send SIGTERM and reap through waitExit, which
 * caches the status. The destructor escalates to SIGKILL and a blocking waitpid when SIGTERM has
 * not ended the child within 10 s.
 */
#include "SimulatorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace zivra::test {
namespace {

// Lines kept for history(); the unplug test reads thousands.
constexpr std::size_t kHistoryLines = 200;

// Rounds up so that a deadline 0.3 ms away polls for 1 ms instead of 0, which would return at
// once. A past deadline gives 0, and a single poll is capped at 60000 ms; callers loop and poll
// again.
int remainingMs(SimulatorProcess::Clock::time_point until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - SimulatorProcess::Clock::now())
            .count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

}  // namespace

std::string SimulatorProcess::program(const std::string& builtIn) {
    // An environment value that is set but empty falls back to builtIn, the same as an unset one.
    const char* env = std::getenv("ZIVRA_INSTRUMENT");
    return env != nullptr && *env != '\0' ? std::string(env) : builtIn;
}

SimulatorProcess::SimulatorProcess(const std::string& program,
                                   const std::vector<std::string>& args) {
    // Leaves pid_ at -1, so started() is false and every descriptor stays -1.
    if (program.empty())
        return;
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. The copies that dup2 makes onto
    // stdin and stdout lose that flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so program must be a path to the binary.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    // When pidfd_open fails, pidFd_ is -1 and waitExit makes only one non-blocking check.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
}

SimulatorProcess::~SimulatorProcess() {
    // Does nothing if the child was already reaped or never started.
    if (pid_ > 0 && !exitStatus_ && !terminate(Clock::now() + std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdinFd_ >= 0)
        ::close(stdinFd_);
    if (pidFd_ >= 0)
        ::close(pidFd_);
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
}

// Complete lines already buffered come first. On a timeout, bytes read so far stay in buffer_ for
// the next call, and after end of file a trailing fragment without a newline is never returned.
std::optional<std::string> SimulatorProcess::readLine(Clock::time_point until) {
    while (true) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            lines_.push_back(line);
            // Drops the oldest line so the history holds at most kHistoryLines.
            if (lines_.size() > kHistoryLines)
                lines_.erase(lines_.begin());
            return line;
        }
        if (eof_ || stdoutFd_ < 0)
            return std::nullopt;
        pollfd p{stdoutFd_, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(until));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        char buf[4096];
        const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Both end of file and a read error end reading for good. The loop goes round once more
        // and then returns nullopt.
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> SimulatorProcess::waitForLine(
    const std::function<bool(const std::string&)>& pred, Clock::time_point until) {
    // Lines that fail pred are discarded, though history() still shows them.
    while (auto line = readLine(until)) {
        if (pred(*line))
            return line;
    }
    return std::nullopt;
}

std::optional<std::string> SimulatorProcess::waitForPrefix(const std::string& prefix,
                                                           Clock::time_point until) {
    // rfind anchored at position 0 tests whether the line starts with prefix.
    return waitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, until);
}

std::optional<std::string> SimulatorProcess::waitForExact(const std::string& line,
                                                          Clock::time_point until) {
    return waitForLine([&](const std::string& l) { return l == line; }, until);
}

bool SimulatorProcess::sendCommand(const std::string& line) {
    if (stdinFd_ < 0)
        return false;
    const std::string text = line + "\n";
    // True only when one write call takes the whole line, newline included.
    return ::write(stdinFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> SimulatorProcess::command(const std::string& line,
                                                     Clock::time_point until) {
    if (!sendCommand(line))
        return std::nullopt;
    // Event lines that arrive before the answer are skipped, and the first line starting with "OK
    // " or "ERR " is taken as the answer.
    return waitForLine(
        [](const std::string& l) { return l.rfind("OK ", 0) == 0 || l.rfind("ERR ", 0) == 0; },
        until);
}

bool SimulatorProcess::terminate(Clock::time_point until) {
    if (pid_ <= 0)
        return false;
    // Once the status is cached, no signal is sent and waitExit returns that status at once.
    if (!exitStatus_)
        ::kill(pid_, SIGTERM);  // its normal way out, which also removes its --link symlink
    return waitExit(until).has_value();
}

void SimulatorProcess::closeStdin() {
    if (stdinFd_ >= 0)
        ::close(stdinFd_);
    stdinFd_ = -1;
}

void SimulatorProcess::signal(int sig) {
    if (pid_ > 0 && !exitStatus_)
        ::kill(pid_, sig);
}

std::optional<int> SimulatorProcess::waitExit(Clock::time_point until) {
    if (exitStatus_)
        return exitStatus_;
    if (pid_ <= 0)
        return std::nullopt;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A signal death maps to 128 plus the signal number, so SIGTERM (15) gives 143.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (pidFd_ < 0 || Clock::now() >= until)
            return std::nullopt;
        pollfd p{pidFd_, POLLIN, 0};
        ::poll(&p, 1, remainingMs(until));
    }
}

std::string SimulatorProcess::history() const {
    std::string s;
    for (const auto& l : lines_)
        s += "  | " + l.substr(0, 200) + "\n";
    return s;
}

}  // namespace zivra::test
