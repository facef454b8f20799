#pragma once
// The instrument's own encoders for what it puts on the wire: base64 text (RFC 4648 alphabet,
// "=" padding) and 12-bit sample codes packed two to three bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zivra::sim {

std::string base64Encode(const std::uint8_t* data, std::size_t size);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

// Packs codes (only their low 12 bits count) two per 3 bytes:
//   byte0 = code0 bits 7-0, byte1 = (code1 bits 3-0) << 4 | code0 bits 11-8,
//   byte2 = code1 bits 11-4.
// An odd count is completed with a code of 0 so that every group is whole.
std::vector<std::uint8_t> packCodes12(const std::vector<std::uint16_t>& codes);

// Replaces bytes that would break a one-line event (controls, DEL) by \xNN escapes.
std::string printable(const std::string& bytes);

}  // namespace zivra::sim
