#pragma once
// zivra-cli load: checks a record file with the loader the window uses and prints its summary
// (file name, channel, interval, range, sample count, optionally the samples), or the loader's
// message. Runs on the calling thread.

#include <string>

#include "cli/CliExitCode.h"
#include "cli/CliOptions.h"

namespace zivra {

class LoadCommand {
  public:
    // options.device names the file (UTF-8). Device (3) with the loader's message as the error
    // line when the file does not load.
    static CliExitCode run(const CliOptions& options, std::string& out, std::string& err);
};

}  // namespace zivra
