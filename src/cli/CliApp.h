#pragma once
// zivra-cli's commands on top of the portable core: parses the command line, resolves the
// device, owns one DeviceSession for info and capture, and renders the result. Output is
// returned as UTF-8 text; the caller writes it. Runs on the calling thread.

#include <string>
#include <vector>

#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"
#include "cli/CliOptions.h"
#include "cli/SessionWaiter.h"

namespace zivra {

class CliApp {
  public:
    // args without the program name, UTF-8. out gets the command's output, err at most one
    // "zivra-cli: ..." line. Returns a CliExitCode value.
    static int run(const std::vector<std::string>& args, const CliEnvironment& env,
                   std::string& out, std::string& err);

  private:
    static CliExitCode runList(const CliOptions& options, const CliEnvironment& env,
                               std::string& out, std::string& err);
    static CliExitCode runDevice(const CliOptions& options, const CliEnvironment& env,
                                 std::string& out, std::string& err);
    static CliExitCode record(const CliOptions& options, const CliEnvironment& env,
                              SessionWaiter& waiter, DeviceSession& session,
                              const CliEnvironment::OpenedSession& opened,
                              const ResolvedDevice& resolved, std::string& out, std::string& err);
};

}  // namespace zivra
