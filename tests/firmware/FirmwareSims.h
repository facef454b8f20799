#pragma once
// End-to-end pieces for the firmware tests (Linux): the firmware server and instrument
// simulators as child processes, a private configuration folder holding fwserver.txt (named
// by XDG_CONFIG_HOME while it lives), and a serial session on the instrument's pty kept open
// the way the main window keeps it: reopened while its link is lost. Runs on the test thread
// (the keeper has a thread of its own that only calls restartIdentify).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimulatorProcess.h"
#include "link/DeviceSession.h"

namespace zivra::test {

using Clock = std::chrono::steady_clock;
// Every wait is bounded by this; a passing run never comes near it.
inline Clock::time_point simDeadline() {
    return Clock::now() + std::chrono::seconds(30);
}

// A fresh temporary folder, removed with everything in it at the end.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// XDG_CONFIG_HOME points at a folder whose zivra/fwserver.txt holds the given lines; the old
// value comes back at the end. Set it before any client thread runs.
class FwServerListFile {
  public:
    explicit FwServerListFile(const std::vector<std::string>& lines);
    ~FwServerListFile();
    void rewrite(const std::vector<std::string>& lines) const;
    const std::filesystem::path& configHome() const { return folder_.path(); }

  private:
    ScratchFolder folder_;
    std::optional<std::string> previous_;
};

class FwServerSim {
  public:
    explicit FwServerSim(const std::vector<std::string>& args);
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Sends a command; true when it was answered "OK".
    bool command(const std::string& line);
    SimulatorProcess& process() { return *process_; }

  private:
    std::unique_ptr<SimulatorProcess> process_;
    int port_ = 0;
};

class InstrumentSim {
  public:
    // Serves its pty at link (a symlink it keeps pointing at the current pty).
    InstrumentSim(const std::string& link, const std::vector<std::string>& args);
    bool ok() const { return ok_; }
    bool command(const std::string& line);
    std::optional<std::string> waitFor(const std::string& prefix);
    SimulatorProcess& process() { return *process_; }

  private:
    std::unique_ptr<SimulatorProcess> process_;
    bool ok_ = false;
};

// A serial DeviceSession on a pty path, identified (no start-up burst), reopened every
// `reopen` while it has failed, and stopped at the end.
class KeptSession {
  public:
    KeptSession(const std::string& port, std::chrono::milliseconds reopen,
                SessionTiming timing = {});
    ~KeptSession();
    const std::shared_ptr<DeviceSession>& session() const { return session_; }

  private:
    std::shared_ptr<DeviceSession> session_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread keeper_;
};

std::string fwServerProgram();
std::string instrumentProgram();

}  // namespace zivra::test
