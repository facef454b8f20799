#pragma once
// UTF-8 <-> wide text. On Windows wide text is UTF-16 and the conversion is the code-page API's;
// on Linux wchar_t holds whole code points and the conversion is our own, following the same
// replacement rules: each ill-formed subsequence becomes one U+FFFD, never an error.

#include <string>
#include <string_view>

namespace zivra {

std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);

}  // namespace zivra
