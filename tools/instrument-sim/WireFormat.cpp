/*
 * Turns bytes into padded base64 text, packs 12-bit sample codes into bytes and escapes control
 * bytes so that raw data fits on one event line. Each function is a pure transform of its argument
 * with no shared state.
 */
#include "WireFormat.h"

#include <cstdio>

namespace zivra::sim {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Four characters for every started group of three bytes; 5 bytes, for example, reserve 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    // Each whole 3-byte group forms a 24-bit value that splits into four 6-bit alphabet indices.
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                                std::uint32_t{data[i + 2]};
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = size - i;
    // One leftover byte gives two characters and "=="; 0x4D, for example, becomes "TQ==".
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        // Two leftover bytes give three characters and a single "=".
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    return base64Encode(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> packCodes12(const std::vector<std::uint16_t>& codes) {
    std::vector<std::uint8_t> out;
    // Each pair of codes takes 3 bytes, with an odd last code paired with 0; 3 codes reserve 6
    // bytes.
    out.reserve((codes.size() + 1) / 2 * 3);
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        const unsigned c0 = codes[i] & 0x0FFFu;
        // For example, codes 0xABC and 0x123 give the bytes 0xBC, 0x3A and 0x12.
        const unsigned c1 = i + 1 < codes.size() ? (codes[i + 1] & 0x0FFFu) : 0u;
        out.push_back(static_cast<std::uint8_t>(c0 & 0xFFu));
        out.push_back(static_cast<std::uint8_t>(((c1 & 0x0Fu) << 4) | (c0 >> 8)));
        out.push_back(static_cast<std::uint8_t>(c1 >> 4));
    }
    return out;
}

std::string printable(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Only C0 controls and DEL are escaped, so a newline becomes \x0A; bytes 0x80 and above
        // pass through unchanged.
        if (b < 0x20 || b == 0x7F) {
            // Holds the four characters of "\xNN" plus the terminator.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", b);
            out += esc;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace zivra::sim
