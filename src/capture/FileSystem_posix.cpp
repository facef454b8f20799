// File-system and clock services on POSIX systems: wide paths are converted to UTF-8.

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "capture/FileSystem.h"
#include "common/TextConv.h"

namespace zivra {

// A successful stat means the name exists, whether file or folder; since stat follows symbolic
// links, a link to nothing reads as absent.
bool FileSystem::exists(const std::wstring& path) {
    struct stat st {};
    return ::stat(wideToUtf8(path).c_str(), &st) == 0;
}

// The error_code overload keeps failures from throwing; success is judged afterwards by
// is_directory, so a folder that already exists counts as success and a file of that name as
// failure.
bool FileSystem::createDirectories(const std::wstring& folder) {
    std::error_code ec;
    const std::filesystem::path p(wideToUtf8(folder));
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

LocalTime FileSystem::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::FILE* FileSystem::openRead(const std::wstring& path) {
    return std::fopen(wideToUtf8(path).c_str(), "rb");
}

// Only slash separates on POSIX; a backslash is part of a name.
bool FileSystem::isSeparator(wchar_t c) {
    return c == L'/';
}

wchar_t FileSystem::separator() {
    return L'/';
}

}  // namespace zivra
