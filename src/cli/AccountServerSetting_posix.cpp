// Main thread of zivra-cli.
#include "cli/AccountServerSetting.h"

namespace zivra {

// The per-user settings store exists only on Windows.
std::string AccountServerSetting::read() {
    return {};
}

}  // namespace zivra
