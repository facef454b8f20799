#pragma once
// The few file-system and clock services the capture code needs, with wide (UTF-16 on
// Windows) paths: whether a name exists, folder creation, local time and opening a file for
// reading. One implementation per OS. Callable from any thread.

#include <cstdio>
#include <string>

namespace zivra {

// Broken-down local time, month and day counted from 1.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class FileSystem {
  public:
    // A file or folder of that name exists.
    static bool exists(const std::wstring& path);

    // Creates the folder with all missing parents; false when it does not exist afterwards.
    static bool createDirectories(const std::wstring& folder);

    static LocalTime localTime();

    // Opens for reading bytes; nullptr when that fails. The caller closes it with fclose.
    static std::FILE* openRead(const std::wstring& path);

    // The separators of a path on this system (Windows: backslash and slash; else slash).
    static bool isSeparator(wchar_t c);
    static wchar_t separator();
};

}  // namespace zivra
