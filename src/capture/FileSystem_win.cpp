// File-system and clock services on Windows, with UTF-16 paths throughout.

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "capture/FileSystem.h"

namespace zivra {

bool FileSystem::exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creation errors are ignored; the result comes from is_directory, so an existing folder returns
// true.
bool FileSystem::createDirectories(const std::wstring& folder) {
    std::error_code ec;
    const std::filesystem::path p(folder);
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

// SYSTEMTIME already counts month and day from 1, so no conversion is needed; milliseconds are
// dropped.
LocalTime FileSystem::localTime() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

std::FILE* FileSystem::openRead(const std::wstring& path) {
    std::FILE* file = nullptr;
    // _wfopen_s returns zero on success and otherwise leaves the file unusable, so any nonzero
    // result maps to nullptr.
    if (_wfopen_s(&file, path.c_str(), L"rb") != 0)
        return nullptr;
    return file;
}

// Windows accepts both slashes in paths, so folderOf-style scans must treat either as a separator.
bool FileSystem::isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t FileSystem::separator() {
    return L'\\';
}

}  // namespace zivra
