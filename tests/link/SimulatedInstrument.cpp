/*
 * Builds an end-to-end link test. It registers a fake USB device and its ACM tty in a fake sysfs
 * tree, then starts a simulator process that serves a pty at that tty's path. It then opens a
 * serial DeviceSession on the port that USB enumeration lists for the instrument. SessionEvents is
 * attached before the session starts: its callbacks run on session threads and write a shared
 * Record under a shared Waiter, which the test thread reads and waits on, each wait ending after
 * kE2eWait. TearDown stops the session, checks that its transport is released, and only then ends
 * the simulator.
 */
#include "SimulatedInstrument.h"

#include <dirent.h>

#include <fstream>
#include <thread>

#include "reach/UsbPorts.h"

#ifndef ZIVRA_INSTRUMENT_PATH
#define ZIVRA_INSTRUMENT_PATH ""
#endif

namespace zivra::test {

// The lambdas capture copies of the shared pointers, so the Waiter and Record stay alive for as
// long as the session keeps its callbacks, even if this SessionEvents goes first.
void SessionEvents::attach(DeviceSession& session) {
    auto waiter = waiter_;
    auto record = record_;
    session.setOnStateChanged([waiter, record](DeviceSession& s) {
        const SessionState state = s.state();
        // The time is taken before update() can block, so it is the moment the callback ran.
        const auto at = Clock::now();
        // The callback also reports identity and settings changes; only new states count.
        waiter->update([&] {
            // Consecutive repeats collapse: reports of A, A, B, A record three changes A, B, A.
            if (record->changes.empty() || record->changes.back().state != state)
                record->changes.push_back({state, at});
        });
    });
    session.setOnData([waiter, record](DeviceSession& s) {
        // Only the latest count is kept, overwriting the earlier one.
        const std::int64_t frames = s.statistics().frames;
        waiter->update([&] { record->frames = frames; });
    });
}

// Scans the changes in order and counts matches of state, e.g. n = 2 over A, B, A returns the time
// of the second A. With n = 0 the count never matches, so the call waits out kE2eWait and returns
// nothing.
std::optional<Clock::time_point> SessionEvents::waitForChange(SessionState state, std::size_t n) {
    std::optional<Clock::time_point> at;
    waiter_->waitFor(
        [&] {
            std::size_t seen = 0;
            for (const Change& c : record_->changes) {
                if (c.state == state && ++seen == n) {
                    at = c.at;
                    return true;
                }
            }
            return false;
        },
        kE2eWait);
    // Empty when the deadline passed; the waitFor result is not needed because at carries it.
    return at;
}

std::size_t SessionEvents::changes(SessionState state) {
    return waiter_->read<std::size_t>([&] {
        std::size_t n = 0;
        for (const Change& c : record_->changes)
            n += c.state == state ? 1 : 0;
        return n;
    });
}

// The comparison is strict, so waitForFrames(frames()) waits for at least one new frame.
bool SessionEvents::waitForFrames(std::int64_t after) {
    return waiter_->waitFor([&] { return record_->frames > after; }, kE2eWait);
}

std::int64_t SessionEvents::frames() {
    return waiter_->read<std::int64_t>([&] { return record_->frames; });
}

bool SessionEvents::waitFor(const std::function<bool()>& done) {
    // For conditions on the session itself: re-checked whenever the session reports anything.
    return waiter_->waitFor(done, kE2eWait);
}

// The session is stopped while the simulator still serves its end of the link; the simulator then
// gets until the end-to-end deadline to end.
void SimulatedInstrumentTest::TearDown() {
    stopSession();
    if (sim_)
        sim_->terminate(e2eDeadline());
    sim_.reset();
}

// An ASSERT failure here returns only from this helper, so the calling test goes on unless it
// checks for a fatal failure.
void SimulatedInstrumentTest::startSimulator(const std::vector<std::string>& options) {
    ASSERT_TRUE(sysfs_.ok());
    // The bus path "1-1.3" is what ties the USB device to the tty added next.
    ASSERT_TRUE(sysfs_.addUsbDevice({.busPath = "1-1.3",
                                     .serial = kSerial,
                                     .manufacturer = "Zivra",
                                     .product = "Simulated Scope"}));
    ASSERT_TRUE(sysfs_.addAcmTty("1-1.3", "ttyACM0"));
    // Before any session thread exists: the environment is not synchronised.
    sysfs_.exportRoots();

    const std::string program = SimulatorProcess::program(ZIVRA_INSTRUMENT_PATH);
    ASSERT_FALSE(program.empty())
        << "no simulator: build with ZIVRA_TOOLS or set ZIVRA_INSTRUMENT to zivra-instrument";
    // --link gets the fake tty node's path, so the simulator's pty and the enumerated port name
    // the same node.
    std::vector<std::string> args = {"--link", portPath()};
    args.insert(args.end(), options.begin(), options.end());
    sim_ = std::make_unique<SimulatorProcess>(program, args);
    ASSERT_TRUE(sim_->started()) << program;
    // The simulator's "PTY " line is the sign that it is serving; its output history is printed if
    // the line never comes.
    ASSERT_TRUE(sim_->waitForPrefix("PTY ", e2eDeadline())) << sim_->history();
}

void SimulatedInstrumentTest::startSession(SessionTiming timing) {
    const auto ports = enumerateUsbPorts();
    const auto port = std::find_if(ports.begin(), ports.end(),
                                   [](const UsbPortInfo& p) { return p.instanceId == kInstance; });
    ASSERT_NE(port, ports.end()) << "the simulated instrument is not listed";
    auto made = SerialSessionFactory::create(port->key, port->portName, timing);
    session_ = made.session;
    transport_ = made.transport;
    // Attached before startIdentify so that no early state change or frame is missed.
    events_.attach(*session_);
    session_->startIdentify();
    session_->requestStartup();
}

void SimulatedInstrumentTest::stopSession() {
    if (!session_)
        return;
    session_->stop();
    EXPECT_TRUE(session_->waitStopped(5000));
    // Drops the fixture's strong reference; the transport is watched only through the weak_ptr
    // below.
    session_.reset();
    // The detached stop thread lets go of its copies right after it signalled the stop; the
    // transport (and its port) goes with the last of them. Bounded look until then.
    const auto until = e2eDeadline();
    // Polls every millisecond until the transport is destroyed or the deadline passes.
    while (!transport_.expired() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(transport_.expired()) << "the transport outlived its session";
}

int openFdCount() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir)) {
            // Skips "." and "..", so only descriptor entries are counted.
            if (e->d_name[0] != '.')
                ++n;
        }
        ::closedir(dir);
    }
    // The stream opened by opendir is itself one entry. If opendir fails, the result is -1.
    return n - 1;  // the directory stream itself
}

int threadCount() {
    // The line reads "Threads:" followed by whitespace and the number. substr(8) drops the label
    // and stoi skips the whitespace; -1 means no such line.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

}  // namespace zivra::test
