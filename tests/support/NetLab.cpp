// Test thread only; see NetLab.h.
#include "NetLab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

// The process environment, handed on to every `ip` child started through `posix_spawn`.
extern char** environ;

namespace zivra::test {
namespace {

// Every namespace name begins with this prefix followed by the creating process's id, which is how
// `sweepStale` recognises its own namespaces.
constexpr const char* kPrefix = "zvt";

// Returns the first executable path from a fixed list, or an empty string when none is found.
std::string ipProgram() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(p, X_OK) == 0)
            return p;
    }
    return {};
}

// Namespaces of labs whose process has gone (a run killed hard) are removed.
void sweepStale() {
    std::error_code ec;
    // The `error_code` overload means a missing `/run/netns` gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const auto dash = name.find('-');
        // For "zvt4321-0-sw" the dash is at index 7, so this takes the four characters from index
        // 3, giving "4321".
        const std::string pid = name.substr(std::strlen(kPrefix), dash - std::strlen(kPrefix));
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Signal 0 only probes for the process; ESRCH means no process has that id, while other
        // errors such as EPERM leave the namespace alone.
        if (::kill(std::stoi(pid), 0) != 0 && errno == ESRCH) {
            const std::string ip = ipProgram();
            pid_t child = -1;
            std::vector<std::string> store = {ip, "netns", "delete", name};
            std::vector<char*> argv;
            for (auto& a : store)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            // The child's exit status is ignored; a namespace that cannot be deleted stays for a
            // later sweep.
            if (::posix_spawn(&child, ip.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                ::waitpid(child, &status, 0);
            }
        }
    }
}

}  // namespace

// The checks run in order and the first that fails gives the reason; an empty string means a lab
// can be built.
std::string NetLab::unavailableReason() {
    if (::geteuid() != 0)
        return "network namespaces need root";
    if (ipProgram().empty())
        return "the ip program (iproute2) is missing";
    if (::access("/proc/thread-self/ns/net", R_OK) != 0)
        return "no network namespaces here";
    return {};
}

NetLab::NetLab() {
    // On any failure `error_` is set and `ok()` turns false; the constructor does not throw.
    if (std::string why = unavailableReason(); !why.empty()) {
        error_ = why;
        return;
    }
    sweepStale();
    // The process id separates labs of different processes and the counter separates labs within
    // one process, for example "zvt4321-0" and then "zvt4321-1".
    static std::atomic<int> serial{0};
    prefix_ = std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    switch_ = prefix_ + "-sw";
    if (!run({"netns", "add", switch_})) {
        error_ = "cannot create namespace " + switch_;
        return;
    }
    // Recorded before the bridge is built, so the destructor removes the namespace even if the
    // bridge step fails.
    namespaces_.push_back(switch_);
    if (!run({"-n", switch_, "link", "add", "br0", "type", "bridge"}) ||
        !run({"-n", switch_, "link", "set", "br0", "up"})) {
        error_ = "cannot create the lab's bridge";
    }
}

NetLab::~NetLab() {
    // Host namespaces are deleted first, in reverse order of creation, and the switch namespace
    // last.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
        run({"netns", "delete", *it});
}

std::string NetLab::namespaceOf(const std::string& name) const {
    return prefix_ + "-" + name;
}

bool NetLab::addHost(const std::string& name, const std::vector<std::string>& cidrs) {
    if (!ok())
        return false;
    const std::string ns = namespaceOf(name);
    // Each host gets a new switch-side port name, "p1", "p2" and so on, unique within the lab.
    const std::string port = "p" + std::to_string(++ports_);
    bool good = run({"netns", "add", ns});
    // Listed as soon as it exists, so a host that is only half set up is still deleted with the
    // lab.
    if (good)
        namespaces_.push_back(ns);
    // `&&` stops at the first failing step, so no command runs after a failure. The veth command
    // creates both ends directly in their target namespaces.
    good = good && run({"-n", ns, "link", "set", "lo", "up"}) &&
           run({"link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", port, "netns",
                switch_}) &&
           run({"-n", switch_, "link", "set", port, "master", "br0"}) &&
           run({"-n", switch_, "link", "set", port, "up"});
    for (const auto& cidr : cidrs)
        good = good && run({"-n", ns, "addr", "add", cidr, "dev", "eth0"});
    good = good && run({"-n", ns, "link", "set", "eth0", "up"});
    // Once `error_` is set, `ok()` is false and later `addHost` calls return false at once.
    if (!good)
        error_ = "cannot set up host " + name + " in namespace " + ns;
    return good;
}

bool NetLab::ipIn(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-n", namespaceOf(name)};
    all.insert(all.end(), args.begin(), args.end());
    return run(all);
}

// Runs the `ip` program with these arguments and waits for it. Standard output goes to /dev/null
// and standard error is kept; true only on a normal exit with status 0.
bool NetLab::run(const std::vector<std::string>& args) {
    const std::string ip = ipProgram();
    std::vector<std::string> store = {ip};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, ip.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // Retries `waitpid` when a signal interrupts it, so the child is always reaped before its
    // status is read.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

NetLab::Enter::Enter(const NetLab& lab, const std::string& host) {
    // The calling thread's current namespace is opened first, so the destructor can switch back to
    // it.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/run/netns/" + lab.namespaceOf(host);
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // `setns` moves only the calling thread; `ok_` is false if either open failed or the switch
    // was refused.
    ok_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

NetLab::Enter::~Enter() {
    // Restores the saved namespace whenever it was opened, even if entering the host failed.
    if (home_ >= 0) {
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
}

}  // namespace zivra::test
