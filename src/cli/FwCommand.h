#pragma once
// "zivra-cli fw list BOARD [--json]" and "zivra-cli fw download BOARD NAME --out FILE": the
// firmware server client driven from the command line. Runs on the calling thread; the
// client's worker only notifies it.

#include <string>
#include <vector>

#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"

namespace zivra {

class FwCommand {
  public:
    // args: what follows "fw".
    static CliExitCode run(const std::vector<std::string>& args, const CliEnvironment& env,
                           std::string& out, std::string& err);
    static std::string helpText();
};

}  // namespace zivra
