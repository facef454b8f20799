/*
 * Converts between UTF-8 and wide text where wchar_t holds a whole code point. utf8ToWide walks
 * the input with decodeOne, which checks one sequence at a time against Unicode's well-formed byte
 * ranges and reports how many bytes it used, so each ill-formed subpart yields one U+FFFD.
 * wideToUtf8 encodes each code point in one to four bytes and replaces surrogates and values above
 * U+10FFFF with U+FFFD.
 */
#include <cstdint>

#include "common/TextConv.h"

namespace zivra {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the longest prefix of s[i..] that is a valid start of a sequence (the "maximal
// subpart" of Unicode's substitution practice), and the decoded code point when complete.
// Returns the number of bytes consumed; cp is kReplacement for an ill-formed subsequence.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are absent because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 == 0xE0) {
        // E0 needs a second byte of at least A0 to rule out overlong three-byte forms. F0 with 90
        // and F4 with 8F likewise keep four-byte forms within U+10000 to U+10FFFF.
        len = 3, lo = 0xA0;
    } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
        len = 3;
    } else if (b0 == 0xED) {
        len = 3, hi = 0x9F;  // no surrogates
    } else if (b0 == 0xF0) {
        len = 4, lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
        len = 4;
    } else if (b0 == 0xF4) {
        len = 4, hi = 0x8F;
    } else {
        // As a lead, a continuation byte 80 to BF, C0, C1 or F5 to FF becomes one U+FFFD and
        // consumes one byte.
        cp = kReplacement;
        return 1;
    }
    // The lead keeps its low 7 - len bits: mask 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t v = b0 & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        // A truncated sequence, such as E2 82 at the end, consumes the k bytes seen and gives one
        // U+FFFD.
        if (i + k >= s.size()) {
            cp = kReplacement;
            return static_cast<std::size_t>(k);
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char min = (k == 1) ? lo : 0x80;
        const unsigned char max = (k == 1) ? hi : 0xBF;
        if (b < min || b > max) {
            cp = kReplacement;
            return static_cast<std::size_t>(k);
        }
        // Example: E2 82 AC gives 0x2 after masking, then 0x82, then 0x20AC.
        v = (v << 6) | (b & 0x3F);
    }
    cp = v;
    return static_cast<std::size_t>(len);
}

}  // namespace

std::wstring utf8ToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        i += decodeOne(utf8, i, cp);
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

std::string wideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (const wchar_t wc : wide) {
        auto cp = static_cast<std::uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        // Example: U+20AC is below 0x10000, so it becomes the three bytes E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace zivra
