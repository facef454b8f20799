#pragma once
// Test harness: zivra-instrument as a child process (the shared SimulatorProcess) with every
// wait bounded by kWait. Runs on the test thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "SimulatorProcess.h"

namespace zivra::sim::test {

using Clock = std::chrono::steady_clock;

// Every wait in these tests is bounded by this; a passing run never comes near it.
inline constexpr auto kWait = std::chrono::seconds(15);
inline Clock::time_point deadline() {
    return Clock::now() + kWait;
}

class SimProcess : public zivra::test::SimulatorProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args)
        : SimulatorProcess(ZIVRA_INSTRUMENT_PATH, args) {}

    using SimulatorProcess::command;
    // Sends one command line and returns its answer ("OK ..." or "ERR ...").
    std::optional<std::string> command(const std::string& line) {
        return command(line, deadline());
    }
};

}  // namespace zivra::sim::test
