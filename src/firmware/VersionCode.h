#pragma once
// The firmware version code, major * 1000000 + minor * 10000 + patch * 100 + build, and its
// text form. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zivra {

// "" for a negative code; else "major.minor.patch", with ".build" only when build > 1 (so
// 1020300 and 1020301 both read 1.2.3, and 1020305 reads 1.2.3.5).
std::wstring formatVersionCode(std::int32_t code);

// A version as a user types it: the code itself ("1020400") or its dotted text ("1.2.4",
// "1.2.3.5"; minor, patch and build 0..99). Nothing for anything else.
std::optional<std::int32_t> parseVersionText(std::string_view text);

}  // namespace zivra
