#pragma once
// Main thread of zivra-cli. One value of the per-user settings the window keeps, read as the
// window reads it. Windows: the registry store the window writes (UserSetting_win.cpp);
// elsewhere there is no such store and every value is empty (UserSetting_posix.cpp).

#include <string>

namespace zivra {

class UserSetting {
  public:
    // UTF-8; empty when not set.
    static std::string read(const char* section, const char* name);
};

}  // namespace zivra
