#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding). The decoder is strict: the length must be
// a multiple of 4, every character must be in the alphabet, and "=" may only be the last one
// or two characters of the last quartet. Any violation fails the whole text with no output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zivra {

std::string base64Encode(const std::uint8_t* data, std::size_t size);
std::string base64Encode(std::string_view bytes);

// Decodes text into out (replacing its contents). On failure out is left empty and false is
// returned. Reuses out's capacity, so a caller that keeps the vector decodes without allocating.
bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

// Number of bytes text decodes to when it is well formed, else -1 (no decoding done).
std::ptrdiff_t base64DecodedSize(std::string_view text);

}  // namespace zivra
