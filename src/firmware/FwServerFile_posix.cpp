// Place of the candidate file under the XDG configuration folder. Any thread.
#include <cstdlib>

#include "firmware/FwServerFile.h"

namespace zivra {

std::optional<std::filesystem::path> FwServerFile::path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    if (config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "zivra" / "fwserver.txt";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return std::nullopt;
    return std::filesystem::path(home) / ".config" / "zivra" / "fwserver.txt";
}

}  // namespace zivra
