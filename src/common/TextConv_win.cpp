/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page API, calling each converter twice:
 * once with no buffer to learn the length, then into a buffer of that length. With flags 0,
 * invalid input is replaced rather than rejected. Empty input, input longer than INT_MAX units
 * (the API takes an int length) and any failing call all give an empty result.
 */
#include <windows.h>

#include <climits>

#include "common/TextConv.h"

namespace zivra {

std::wstring utf8ToWide(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int n = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    const int written = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, out.data(), needed);
    // A failed second call leaves an empty string rather than one full of zero characters.
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

std::string wideToUtf8(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    const int n = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), needed, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

}  // namespace zivra
