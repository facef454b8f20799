/*
 * Runs the built zivra-cli as a child process with chosen arguments, environment overrides and
 * optional standard input, collecting its stdout and stderr through pipes. The constructor spawns
 * the child and keeps its pid and both read ends; wait drains the pipes until both close or the
 * deadline passes, then reaps the child and derives the exit code. The destructor kills and reaps
 * a child that wait never reaped. run joins construction and wait for one-shot use, while a test
 * that must signal the child builds one, calls signal, then wait.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace zivra::test {
namespace {

// Rounds up, so a remainder under 1 ms still polls for 1 ms, and clamps to 0..60000: a passed
// deadline gives 0, and one 90 s away gives 60000, after which the loop polls again.
int remainingMs(CliProcess::Clock::time_point until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - CliProcess::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const std::optional<std::string>& input) {
    int out[2];
    int err[2];
    // Any early return leaves pid_ unassigned and the pipes closed, so wait returns an empty
    // Result.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 1 and 2 in the child clears close-on-exec on those copies, while the original
    // O_CLOEXEC ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    int in[2] = {-1, -1};
    // Without input, or if its pipe cannot be made, stdin is /dev/null, so the program reads end
    // of input at once.
    if (input && ::pipe2(in, O_CLOEXEC) == 0) {
        // Written before the program starts (it fits the pipe's buffer), so no write can meet
        // a reader that is already gone; then the end of input.
        (void)!::write(in[1], input->data(), input->size());
        ::close(in[1]);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }

    // posix_spawn does no PATH search, unlike posix_spawnp, so the compiled-in path is used as
    // given.
    std::vector<std::string> argvStore{ZIVRA_CLI_PATH};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    // An inherited variable whose NAME= matches an override is dropped and the overrides appended,
    // so with ZIVRA_RENDEZVOUS_SERVERS=a inherited and b given, the child sees only b; the = keeps
    // ZIVRA_RENDEZVOUS_SERVERS_X untouched.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const auto& kv) {
            return entry.rfind(kv.first + "=", 0) == 0;
        });
        if (!replaced)
            envStore.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envStore.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent closes its copies of the write ends; otherwise the read ends would never reach
    // end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (in[0] >= 0)
        ::close(in[0]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    pid_ = pid;
    outFd_ = out[0];
    errFd_ = err[0];
}

// A child started but never reaped by wait is killed and reaped here, so none outlives the object.
CliProcess::~CliProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

void CliProcess::signal(int sig) {
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, sig);
}

CliProcess::Result CliProcess::wait(Clock::time_point until) {
    Result result;
    if (pid_ <= 0)
        return result;
    // Both pipes close when the process (and anything it started) has ended.
    while (outFd_ >= 0 || errFd_ >= 0) {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // EINTR retries with a recomputed timeout; zero means the deadline passed.
        const int r = ::poll(fds, 2, remainingMs(until));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;  // deadline
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            // One read per ready pipe each round; end of file, or a read error other than EINTR,
            // closes that pipe and sets it to -1, which poll then skips.
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (i == 0 ? outFd_ : errFd_) = -1;
            }
        }
    }
    // Pipes still open mean the deadline passed; the child is killed and still reaped, but
    // exitCode is not set.
    if (outFd_ >= 0 || errFd_ >= 0)
        ::kill(pid_, SIGKILL);  // did not finish in time
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
        reaped_ = true;
        if (outFd_ < 0 && errFd_ < 0) {
            // A normal exit gives its status; death by a signal gives 128 plus its number, so
            // SIGKILL (9) gives 137.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return result;
}

CliProcess::Result CliProcess::run(const std::vector<std::string>& args, Clock::time_point until,
                                   const std::vector<std::pair<std::string, std::string>>& env,
                                   const std::optional<std::string>& input) {
    // A failed spawn gives wait's empty Result.
    CliProcess process(args, env, input);
    return process.wait(until);
}

}  // namespace zivra::test
