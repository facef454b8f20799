// Test thread.
#include "AccountSim.h"

#include <cstdlib>

namespace zivra::test {

std::string AccountSim::program(const std::string& builtIn) {
    if (const char* env = std::getenv("ZIVRA_ACCOUNT_SIM"); env && *env)
        return env;
    return builtIn;
}

AccountSim::AccountSim(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"--bind", "127.0.0.1", "--port", "0"});
    process_ = std::make_unique<SimulatorProcess>(program, args);
    if (const auto line = waitFor("LISTENING 127.0.0.1 "))
        port_ = std::atoi(line->c_str() + 20);
}

std::optional<std::string> AccountSim::waitFor(const std::string& prefix) {
    if (!process_ || !process_->started())
        return std::nullopt;
    return process_->waitForPrefix(prefix,
                                   SimulatorProcess::Clock::now() + std::chrono::seconds(30));
}

}  // namespace zivra::test
