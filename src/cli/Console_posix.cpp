/*
 * On POSIX the arguments are argv's bytes as given, text goes through stdio unchanged, and a port
 * is a path checked on the filesystem.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/Console.h"

namespace zivra {

std::vector<std::string> Console::arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

bool Console::write(Stream stream, std::string_view utf8) {
    std::FILE* f = stream == Stream::Out ? stdout : stderr;
    const bool ok = std::fwrite(utf8.data(), 1, utf8.size(), f) == utf8.size();
    return std::fflush(f) == 0 && ok;
}

bool Console::isTerminal(Stream stream) {
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool Console::portMissing(const std::wstring& port) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::path(port), ec);
    // An error while checking sets ec and leaves the answer unknown, so the port is then reported
    // as not missing.
    return !ec && !exists;
}

}  // namespace zivra
