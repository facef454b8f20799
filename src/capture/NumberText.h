#pragma once
// Reads a number the way C's strtod reads it in the "C" locale (leading white space, a sign,
// decimal or 0x-hexadecimal digits with an exponent, inf, infinity, nan), but from a bounded
// range that needs no terminating NUL and independent of the process locale, so a file loads
// the same everywhere. Pure; callable from any thread.

#include <cstddef>

namespace zivra {

// Returns the number of characters consumed, 0 when no number starts at begin (value is then
// 0). Like strtod, a value beyond the double range reads as +-infinity and one too small as 0.
std::size_t readNumber(const char* begin, const char* end, double& value);

}  // namespace zivra
