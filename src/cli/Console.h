#pragma once
// The process edge of zivra-cli: its arguments as UTF-8, UTF-8 text written to stdout or
// stderr so that a terminal shows it correctly and a pipe receives the UTF-8 bytes unchanged,
// and whether a port name names nothing at all. Main thread only.

#include <string>
#include <string_view>
#include <vector>

namespace zivra {

class Console {
  public:
    enum class Stream { Out, Err };

    // The arguments after the program name, UTF-8 (Windows: from the wide command line).
    static std::vector<std::string> arguments(int argc, char** argv);

    // Writes all of text and flushes; false when the stream refused it (e.g. a closed pipe).
    static bool write(Stream stream, std::string_view utf8);

    // True when the stream is a terminal (console), where a line can be rewritten in place.
    static bool isTerminal(Stream stream);

    // True only when the port certainly does not exist (Linux: no file at that path). Windows
    // COM names are no files, so there it is never known.
    static bool portMissing(const std::wstring& port);
};

}  // namespace zivra
