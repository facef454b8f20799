#pragma once
// Main thread of zivra-cli. The account server list of the per-user settings
// ("Account"/"Servers", comma-separated host:port), as the window reads it, for zivra-cli login.
// Windows: the registry store the window writes (AccountServerSetting_win.cpp); elsewhere there
// is no such store and the setting is empty (AccountServerSetting_posix.cpp).

#include <string>

namespace zivra {

class AccountServerSetting {
  public:
    // UTF-8; empty when not set.
    static std::string read();
};

}  // namespace zivra
