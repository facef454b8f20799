// Test thread; KeptSession's keeper thread only looks at the session's state and reopens it.
#include "FirmwareSims.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "link/SerialSessionFactory.h"

#ifndef ZIVRA_INSTRUMENT_PATH
// With no path compiled in the default is empty, so fwServerProgram returns an empty string unless
// ZIVRA_FWSERVER is set, and FwServerSim then starts nothing and stays not ok().
#define ZIVRA_INSTRUMENT_PATH ""
#endif
#ifndef ZIVRA_FWSERVER_PATH
#define ZIVRA_FWSERVER_PATH ""
#endif

namespace zivra::test {

// The ZIVRA_FWSERVER environment variable wins only when it is set and non-empty; an empty value
// falls back to the compiled-in path.
std::string fwServerProgram() {
    const char* env = std::getenv("ZIVRA_FWSERVER");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string(ZIVRA_FWSERVER_PATH);
}

std::string instrumentProgram() {
    return SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
}

ScratchFolder::ScratchFolder() {
    std::random_device rd;
    // Two random_device draws keep the name from clashing with another run's folder in the shared
    // temporary folder; create_directories throws if the folder cannot be made.
    path_ = std::filesystem::temp_directory_path() /
            ("zivra-fw-e2e-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchFolder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // trunc replaces any earlier contents and binary keeps the bytes unchanged; failures to open
    // or write are not reported.
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ScratchFolder::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FwServerListFile::FwServerListFile(const std::vector<std::string>& lines) {
    // The old value is saved before it is overwritten so the destructor can restore it; when the
    // variable was unset previous_ stays empty and the destructor unsets it instead.
    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
        previous_ = old;
    // The file is written before XDG_CONFIG_HOME points at the folder, so anything reading the
    // variable afterwards finds the file already there.
    rewrite(lines);
    ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
}

FwServerListFile::~FwServerListFile() {
    if (previous_) {
        ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

void FwServerListFile::rewrite(const std::vector<std::string>& lines) const {
    // The zivra subfolder is created on every call, so this works from the constructor as well as
    // later; trunc replaces the previous list.
    std::filesystem::create_directories(folder_.path() / "zivra");
    std::ofstream out(folder_.path() / "zivra" / "fwserver.txt", std::ios::trunc);
    for (const auto& line : lines)
        out << line << "\n";
}

FwServerSim::FwServerSim(const std::vector<std::string>& args) {
    const std::string program = fwServerProgram();
    // process_ stays null and port_ stays 0 here, so callers check ok() before command() or
    // process().
    if (program.empty())
        return;
    process_ = std::make_unique<SimulatorProcess>(program, args);
    if (!process_->started())
        return;
    // The simulator prints its port on a line starting "UDP "; atoi reads the digits after those
    // four characters, e.g. "UDP 40123" gives 40123. No such line before the deadline leaves port_
    // 0.
    const auto line = process_->waitForPrefix("UDP ", simDeadline());
    if (line)
        port_ = std::atoi(line->c_str() + 4);
}

bool FwServerSim::command(const std::string& line) {
    const auto answer = process_->command(line, simDeadline());
    // rfind at position 0 tests only for "OK" at the start; no answer before the deadline counts
    // as failure.
    return answer && answer->rfind("OK", 0) == 0;
}

InstrumentSim::InstrumentSim(const std::string& link, const std::vector<std::string>& args) {
    const std::string program = instrumentProgram();
    if (program.empty())
        return;
    std::vector<std::string> all = {"--link", link};
    all.insert(all.end(), args.begin(), args.end());
    process_ = std::make_unique<SimulatorProcess>(program, all);
    // Ready only if the process started and printed a line beginning "PTY " before the deadline.
    ok_ = process_->started() && process_->waitForPrefix("PTY ", simDeadline()).has_value();
}

bool InstrumentSim::command(const std::string& line) {
    const auto answer = process_->command(line, simDeadline());
    return answer && answer->rfind("OK", 0) == 0;
}

std::optional<std::string> InstrumentSim::waitFor(const std::string& prefix) {
    return process_->waitForPrefix(prefix, simDeadline());
}

KeptSession::KeptSession(const std::string& port, std::chrono::milliseconds reopen,
                         SessionTiming timing) {
    // The port path is widened one char at a time, which keeps ASCII paths such as pty names
    // intact.
    const DeviceKey key{L"usb", {}};
    session_ =
        SerialSessionFactory::create(key, std::wstring(port.begin(), port.end()), timing).session;
    session_->startIdentify();
    keeper_ = std::thread([this, reopen] {
        std::unique_lock<std::mutex> lock(mutex_);
        // With a predicate, wait_for returns false only after a full reopen period with stop_
        // still false; the mutex is released while waiting and held while the state is checked.
        while (!cv_.wait_for(lock, reopen, [this] { return stop_; })) {
            if (session_->state() == SessionState::Failed)
                session_->restartIdentify();
        }
    });
}

KeptSession::~KeptSession() {
    {
        // stop_ is set under the mutex so the keeper cannot miss it between its predicate check
        // and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    // The keeper is joined before the session is stopped, so no restartIdentify can run during or
    // after stop.
    keeper_.join();
    session_->stop();
    session_->waitStopped(5000);
}

}  // namespace zivra::test
