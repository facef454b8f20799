// Place of the candidate file below %APPDATA%. Any thread.
#include <windows.h>

#include "firmware/FwServerFile.h"

namespace zivra {

std::optional<std::filesystem::path> FwServerFile::path() {
    wchar_t buffer[MAX_PATH];
    // The length without the terminator when it fits, the needed size (with it) when not.
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length) + L"\\Zivra\\fwserver.txt");
}

}  // namespace zivra
