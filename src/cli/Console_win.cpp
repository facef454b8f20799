#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "cli/Console.h"
#include "common/TextConv.h"

namespace zivra {

// The narrow argv is in the ANSI code page and loses what it cannot hold; the wide command
// line has every character.
std::vector<std::string> Console::arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide) {
        for (int i = 1; i < count; ++i)
            args.push_back(wideToUtf8(wide[i]));
        ::LocalFree(wide);
        return args;
    }
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

// A console gets UTF-16 through WriteConsoleW whatever its code page; a file or pipe gets the
// UTF-8 bytes.
bool Console::write(Stream stream, std::string_view utf8) {
    std::FILE* f = stream == Stream::Out ? stdout : stderr;
    const HANDLE handle =
        ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode)) {
        std::fflush(f);
        const std::wstring wide = utf8ToWide(utf8);
        std::size_t done = 0;
        while (done < wide.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        return true;
    }
    const bool ok = std::fwrite(utf8.data(), 1, utf8.size(), f) == utf8.size();
    return std::fflush(f) == 0 && ok;
}

bool Console::isTerminal(Stream stream) {
    const HANDLE handle =
        ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

bool Console::portMissing(const std::wstring&) {
    return false;
}

}  // namespace zivra
