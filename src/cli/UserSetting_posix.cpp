// Main thread of zivra-cli.
#include "cli/UserSetting.h"

namespace zivra {

// The per-user settings store exists only on Windows; here the environment gives the values.
std::string UserSetting::read(const char*, const char*) {
    return {};
}

}  // namespace zivra
