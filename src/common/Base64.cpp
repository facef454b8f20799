/*
 * Encodes bytes to base64 text and decodes it back strictly. The encoder packs each group of three
 * input bytes into a 24-bit value and emits four 6-bit alphabet indices, then pads a final one or
 * two bytes with "=". The decoder first works out the output size from the text length and the
 * trailing "=" (base64DecodedSize, through trailingPadding) and sizes the output once. It then
 * maps each character through a 256-entry table built at compile time, in which every byte outside
 * the alphabet has its high bit set, so one OR per quartet catches all of them.
 */
#include "common/Base64.h"

#include <array>

namespace zivra {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

// Every byte starts as kInvalid, each alphabet character gets its index 0 to 63, and "=" gets
// kPad. Both markers have bit 0x80 set, which no index has.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kInvalid;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    t['='] = kPad;
    return t;
}
constexpr auto kDecode = makeDecodeTable();

// Padding characters at the end of a well-formed text: 0, 1 or 2; -1 when "=" is misplaced.
int trailingPadding(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0)
        return 0;
    if (text[n - 1] != '=')
        return 0;
    // Callers reach this only with n of 0 or a multiple of 4, since base64DecodedSize rejects
    // other lengths first, so n - 2 is in range here.
    if (text[n - 2] != '=')
        return 1;
    return 2;
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Each started group of three bytes yields four characters: 5 bytes reserve (5 + 2) / 3 * 4 =
    // 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        // Example: "Ma" leaves rest 2, and v = 0x4D6100 gives indices 19, 22 and 4, so "TWE=" is
        // appended.
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::ptrdiff_t base64DecodedSize(std::string_view text) {
    if (text.size() % 4 != 0)
        return -1;
    const int pad = trailingPadding(text);
    // Example: "TWE=" has 4 / 4 * 3 = 3 slots less 1 pad, so 2 bytes. Only the length and the
    // trailing "=" are looked at here; base64Decode checks the characters.
    return static_cast<std::ptrdiff_t>(text.size() / 4 * 3) - pad;
}

bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    const std::ptrdiff_t size = base64DecodedSize(text);
    if (size < 0)
        return false;
    // An empty text decodes to no bytes. Returning here also keeps the last-quartet code below
    // from reading past an empty text.
    if (size == 0)
        return true;
    out.resize(static_cast<std::size_t>(size));

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t quartets = text.size() / 4;
    std::uint8_t* dst = out.data();
    // Every quartet but the last is four alphabet characters; "=" anywhere there is invalid,
    // which the table's high bit catches in the OR below.
    for (std::size_t q = 0; q + 1 < quartets; ++q, in += 4, dst += 3) {
        const std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]],
                           d = kDecode[in[3]];
        if ((a | b | c | d) & 0x80) {
            out.clear();
            return false;
        }
        const std::uint32_t v =
            (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        dst[0] = static_cast<std::uint8_t>(v >> 16);
        dst[1] = static_cast<std::uint8_t>(v >> 8);
        dst[2] = static_cast<std::uint8_t>(v);
    }

    // Last quartet: "xxxx", "xxx=" or "xx==".
    const std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]],
                       d = kDecode[in[3]];
    const int pad = trailingPadding(text);
    // With pad 2 the third and fourth characters must be "=", and with pad 1 only the fourth.
    // Every other position must be an alphabet character, so "A=B=" fails because kPad has the
    // high bit.
    const bool ok = !((a | b) & 0x80) && (pad == 2 ? c == kPad : !(c & 0x80)) &&
                    (pad >= 1 ? d == kPad : !(d & 0x80));
    if (!ok) {
        out.clear();
        return false;
    }
    // Padded positions add zero bits, and only the bytes the size counted are written: pad 2
    // writes one byte and pad 1 writes two.
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                            (pad == 2 ? 0u : std::uint32_t{c} << 6) | (pad >= 1 ? 0u : d);
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    if (pad < 2)
        dst[1] = static_cast<std::uint8_t>(v >> 8);
    if (pad < 1)
        dst[2] = static_cast<std::uint8_t>(v);
    return true;
}

}  // namespace zivra
