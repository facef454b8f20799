#pragma once
// "zivra-cli flash DEVICE FILE [--expect VERSION]": writes a firmware image into the instrument
// through its boot loader with the FirmwareUpdater, showing its progress, reconnecting the
// session when the instrument's port comes back after a restart, and cancelling on Ctrl+C.
// Runs on the calling thread; the updater's and the session's threads only record and notify.

#include <string>
#include <vector>

#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"

namespace zivra {

class FlashCommand {
  public:
    // args: what follows "flash".
    static CliExitCode run(const std::vector<std::string>& args, const CliEnvironment& env,
                           std::string& out, std::string& err);
    static std::string helpText();
};

}  // namespace zivra
