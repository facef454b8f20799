#pragma once
// The user's firmware server candidate file "fwserver.txt". Windows: "\Zivra\fwserver.txt"
// below %APPDATA% (not read when APPDATA is missing or 260 characters or longer). Elsewhere:
// $XDG_CONFIG_HOME/zivra/fwserver.txt, with ~/.config as the default of XDG_CONFIG_HOME.
// Any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace zivra {

class FwServerFile {
  public:
    // Where the file would be; nothing when the environment names no folder for it.
    static std::optional<std::filesystem::path> path();

    // Its first FwServerCandidates::kMaxFileBytes bytes; empty when it is missing or unreadable.
    static std::string read();
};

}  // namespace zivra
