/*
 * Formats a 16-byte digest as lower-case hex, two characters per byte, and lets text be hashed
 * through the byte-pointer md5Hex.
 */
#include "common/Md5.h"

namespace zivra {

std::string md5DigestToHex(const std::uint8_t (&digest)[16]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Example: byte 0xA5 gives "a" from 0xA5 >> 4 = 10 and "5" from 0xA5 & 0x0F.
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> md5Hex(std::string_view bytes) {
    return md5Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace zivra
