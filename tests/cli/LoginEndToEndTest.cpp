// zivra-cli login end to end: the real program (a child process) against zivra-account-sim on
// loopback, the password on a pipe or typed on a pseudo-terminal.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AccountSim.h"
#include "CliProcess.h"
#include "PtyPair.h"

// The process environment from POSIX. The terminal test copies it into the spawned child's
// environment.
extern char** environ;

namespace zivra::test {
namespace {

using Clock = std::chrono::steady_clock;

// Thirty seconds from now. It bounds each child run and each read loop in these tests.
Clock::time_point deadline() {
    return Clock::now() + std::chrono::seconds(30);
}

#ifdef ZIVRA_ACCOUNT_SIM_PATH
// An empty program path makes SetUp skip every test in this file.
const std::string kSimProgram = AccountSim::program(ZIVRA_ACCOUNT_SIM_PATH);
#else
const std::string kSimProgram = AccountSim::program("");
#endif

const std::string kTel = "13800138000";

class LoginEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kSimProgram.empty())
            GTEST_SKIP() << "no zivra-account-sim: build the tools or set ZIVRA_ACCOUNT_SIM";
    }

    // Runs the real program as login ACCOUNT plus extra. ZIVRA_ACCOUNT_SERVERS points at the
    // simulator, and input is written to the program's standard input.
    static CliProcess::Result login(const AccountSim& sim, const std::string& input,
                                    std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"login", kTel};
        args.insert(args.end(), extra.begin(), extra.end());
        return CliProcess::run(args, deadline(), {{"ZIVRA_ACCOUNT_SERVERS", sim.server()}}, input);
    }
};

TEST_F(LoginEndToEnd, OutcomesAgainstTheSimulator) {
    struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        int code;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"accepted",
         {"--account", kTel + ":123456:4711,4712"},
         0,
         "accepted: 2 devices\n4711\n4712\n"},
        {"rejected", {"--account", kTel + ":654321"}, 6, "rejected: wrong account or password\n"},
        {"throttled", {"--throttle", "30"}, 7, "throttled: try again in 30 s\n"},
        {"junk and a decoy first",
         {"--account", kTel + ":123456:9", "--junk", "--decoy-from", "127.0.0.2:0"},
         0,
         "accepted: 1 device\n9\n"},
    };
    for (const Row& row : rows) {
        AccountSim sim(kSimProgram, row.simArgs);
        // A zero port means the simulator never started listening. Its history goes into the
        // failure message.
        ASSERT_NE(sim.port(), 0) << sim.history();
        const auto r = login(sim, "123456\n");
        EXPECT_EQ(r.exitCode, row.code) << "row " << row.name << ": " << r.err;
        EXPECT_EQ(r.out, row.out) << "row " << row.name;
        EXPECT_EQ(r.err, "") << "row " << row.name;
        // Proves that the request reached the simulator in every row, whatever the outcome.
        EXPECT_TRUE(sim.waitFor("REQUEST " + kTel)) << "row " << row.name;
    }
}

TEST_F(LoginEndToEnd, JsonAndAPasswordWithoutLineEnd) {
    AccountSim sim(kSimProgram, {"--account", kTel + ":42:7"});
    ASSERT_NE(sim.port(), 0);
    // The input has no newline and has leading zeros. The digits 0042 are read as the number 42,
    // which the simulator holds as the password.
    const auto r = login(sim, "0042", {"--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out),
              (nlohmann::json{{"outcome", "accepted"}, {"deviceCount", 1}, {"deviceIds", {7}}}));
}

TEST_F(LoginEndToEnd, NoServerWhenNothingListens) {
    // Binds a UDP socket to an ephemeral loopback port, reads the port back, then closes the
    // socket. This leaves a port where nothing listens.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    socklen_t length = sizeof sin;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &length);
    ::close(fd);
    const std::string closed = "127.0.0.1:" + std::to_string(ntohs(sin.sin_port));
    // No simulator is started here. Password 1 passes the local checks, so the request is actually
    // sent and goes unanswered.
    const auto r = CliProcess::run({"login", kTel, "--json"}, deadline(),
                                   {{"ZIVRA_ACCOUNT_SERVERS", closed}}, "1\n");
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out),
              (nlohmann::json{{"outcome", "noServer"}, {"servers", {closed}}}));
}

TEST_F(LoginEndToEnd, BadPasswordsNeverReachTheServer) {
    AccountSim sim(kSimProgram, {"--account", kTel + ":1"});
    ASSERT_NE(sim.port(), 0);
    // The inputs are empty input, a bare newline, non-digits, eleven digits, and 300 digits
    // without a line end. Each must exit 2 with nothing on stdout.
    for (const std::string& input :
         std::vector<std::string>{"", "\n", "12a\n", "12345678901\n", std::string(300, '1')}) {
        const auto r = login(sim, input);
        EXPECT_EQ(r.exitCode, 2) << "input '" << input << "'";
        EXPECT_EQ(r.out, "");
    }
    // A request that did arrive would show before the one we send now.
    EXPECT_EQ(login(sim, "1\n").exitCode, 0);
    // waitFor returns the first matching line. Finding the accepted request here shows that none
    // of the refused inputs produced a request.
    EXPECT_EQ(sim.waitFor("REQUEST"), "REQUEST " + kTel + " accepted");
}

// The password typed on a terminal: prompted on stderr, not echoed, the terminal's echo back
// on afterwards.
TEST_F(LoginEndToEnd, APasswordTypedOnATerminalIsNotEchoed) {
    AccountSim sim(kSimProgram, {"--account", kTel + ":246810:3"});
    ASSERT_NE(sim.port(), 0);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The test
    // keeps the fd open so it can read the settings after the child exits.
    const int slave = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
    // Starts in canonical mode with echo on. Any echo of the typed digits would then reach the
    // master side, and the check afterwards sees whether echo came back on.
    cooked.c_lflag |= ECHO | ICANON;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &cooked), 0);

    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends out of the child. adddup2 puts copies on 0, 1 and 2 without
    // that flag, so only those copies reach the child.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::string program = ZIVRA_CLI_PATH;
    std::string command = "login";
    std::string account = kTel;
    // posix_spawn takes char* arrays. The strings live in locals so their data() stays valid
    // through the call.
    char* argv[] = {program.data(), command.data(), account.data(), nullptr};
    // envStore owns copies of this process's environment plus the server variable, and envp points
    // into it.
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e)
        envStore.emplace_back(*e);
    envStore.push_back("ZIVRA_ACCOUNT_SERVERS=" + sim.server());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be the program's path.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ASSERT_EQ(rc, 0);

    // The prompt comes once echo is off.
    std::string errText;
    const auto until = deadline();
    // Polls stderr in 100 ms steps until the prompt arrives, the pipe closes, or the deadline
    // passes. Waiting for the prompt ensures the digits are written after echo is off.
    while (errText.find("Password: ") == std::string::npos && Clock::now() < until) {
        pollfd pfd{err[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            errText.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ASSERT_EQ(errText, "Password: ");
    // Written to the master side, as if typed at the terminal.
    ASSERT_TRUE(pty.write("246810\n"));

    int status = 0;
    std::string outText;
    char buffer[256];
    ssize_t n = 0;
    // Reads stdout to end of file before waitpid, then drains the rest of stderr.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        outText.append(buffer, static_cast<std::size_t>(n));
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0)
        errText.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::close(err[0]);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errText;
    EXPECT_EQ(outText, "accepted: 1 device\n3\n");
    // The newline after the prompt is written by the program itself; the terminal, with echo off,
    // adds none.
    EXPECT_EQ(errText, "Password: \n");
    // What the terminal wrote back to the master. Empty means neither the digits nor the newline
    // were echoed.
    EXPECT_EQ(pty.readAvailable(), "") << "the terminal echoed the password";
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo was not turned back on";
    ::close(slave);
}

}  // namespace
}  // namespace zivra::test
