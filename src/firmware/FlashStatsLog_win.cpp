// Temporary folder and appending, Windows side; runs on the updater's worker.
#include <windows.h>

#include "firmware/FlashStatsLog.h"

namespace zivra {

std::filesystem::path FlashStatsLog::systemTempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH)
        return {};
    return std::filesystem::path(std::wstring(buffer, length));
}

bool FlashStatsLog::appendBytes(const std::filesystem::path& file, const std::string& bytes) {
    // Appending only; readers (and another writer) may have the file open meanwhile.
    const HANDLE h =
        ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
    return ok && written == bytes.size();
}

}  // namespace zivra
