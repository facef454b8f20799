#pragma once
// End-to-end fixture: the instrument simulator on a pseudo-terminal, presented as a USB
// instrument port through a fake sysfs tree (its --link path is the port's device node), and a
// DeviceSession over the Linux SerialTransport made by SerialSessionFactory. Runs on the test
// thread; SessionEvents records what the session's worker threads report.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeSysfs.h"
#include "SimulatorProcess.h"
#include "Waiter.h"
#include "link/DeviceSession.h"
#include "link/SerialSessionFactory.h"
#include "link/SerialTransport.h"

namespace zivra::test {

using Clock = std::chrono::steady_clock;
inline constexpr auto kE2eWait = std::chrono::seconds(15);
inline Clock::time_point e2eDeadline() {
    return Clock::now() + kE2eWait;
}

// The session's state transitions (with their times) and completed frames.
class SessionEvents {
  public:
    struct Change {
        SessionState state;
        Clock::time_point at;
    };

    void attach(DeviceSession& session);

    // Waits until the n-th change to state has happened; its time, or nothing at the deadline.
    std::optional<Clock::time_point> waitForChange(SessionState state, std::size_t n);
    std::size_t changes(SessionState state);
    // Waits until more than `after` frames were completed.
    bool waitForFrames(std::int64_t after);
    std::int64_t frames();
    bool waitFor(const std::function<bool()>& done);

  private:
    std::shared_ptr<Waiter> waiter_ = std::make_shared<Waiter>();
    struct Record {
        std::vector<Change> changes;
        std::int64_t frames = 0;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

class SimulatedInstrumentTest : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "SIM0001";
    static constexpr const wchar_t* kInstance = L"USB\\VID_0483&PID_5740\\SIM0001";

    void TearDown() override;

    // Starts the simulator with these extra options, serving its pty at the port's node.
    void startSimulator(const std::vector<std::string>& options);
    // Makes the session for the port listed for the instrument, and starts it up.
    void startSession(SessionTiming timing = {});
    // Stops the session and waits until its transport is gone with it.
    void stopSession();

    std::string portPath() const { return sysfs_.devPath("ttyACM0"); }

    FakeSysfs sysfs_;
    std::unique_ptr<SimulatorProcess> sim_;
    std::shared_ptr<DeviceSession> session_;
    std::weak_ptr<SerialTransport> transport_;
    SessionEvents events_;
};

// Entries of /proc/self/fd, and the Threads: line of /proc/self/status.
int openFdCount();
int threadCount();

}  // namespace zivra::test
