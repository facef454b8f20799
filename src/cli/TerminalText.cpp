// Runs on the command-line client's thread.
#include "cli/TerminalText.h"

#include <cstdint>
#include <cstdio>

#include "common/TextConv.h"

namespace zivra {
namespace {

// The embeddings and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069).
bool isBidiControl(std::uint32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Writes the code in hex with the given format and widens each ASCII character of the result.
void appendEscape(std::wstring& out, const char* format, std::uint32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
    for (const char* p = buffer; *p; ++p)
        out.push_back(static_cast<wchar_t>(*p));
}

}  // namespace

std::string terminalText(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        // For example, ESC (0x1B) becomes \x1B and tab becomes \x09.
        if (c < 0x20 || c == 0x7F) {
            appendEscape(out, "\\x%02X", c);
        } else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c)) {
            appendEscape(out, "\\u%04X", c);
        } else {
            out.push_back(w);
        }
    }
    // Every escape is ASCII, so this conversion keeps the escapes readable.
    return wideToUtf8(out);
}

}  // namespace zivra
