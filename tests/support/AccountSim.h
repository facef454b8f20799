#pragma once
// Test thread. zivra-account-sim as a child process on an ephemeral loopback port.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatorProcess.h"

namespace zivra::test {

class AccountSim {
  public:
    // $ZIVRA_ACCOUNT_SIM when set, else builtIn (the simulator built with the tests; empty
    // when there is none).
    static std::string program(const std::string& builtIn);

    AccountSim(const std::string& program, std::vector<std::string> args);

    // 0 when the simulator did not start.
    int port() const { return port_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits for its next log line that starts with prefix.
    std::optional<std::string> waitFor(const std::string& prefix);
    std::string history() const { return process_ ? process_->history() : ""; }

  private:
    std::unique_ptr<SimulatorProcess> process_;
    int port_ = 0;
};

}  // namespace zivra::test
