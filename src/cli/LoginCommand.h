#pragma once
// Main thread of zivra-cli (the account client's worker runs the exchange).
// zivra-cli login ACCOUNT: checks the account, reads the password through the environment
// (standard input), logs in once through AccountClient and reports the outcome.

#include <string>

#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"
#include "cli/CliOptions.h"

namespace zivra {

class LoginCommand {
  public:
    // The longest account name the settings page takes, in characters.
    static constexpr std::size_t kMaxAccountCharacters = 32;

    static CliExitCode run(const CliOptions& options, const CliEnvironment& env, std::string& out,
                           std::string& err);
};

}  // namespace zivra
