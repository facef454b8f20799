/*
 * Checks utf8ToWide and wideToUtf8 against tables of cases. Well-formed text must convert exactly
 * in both directions. Ill-formed UTF-8 must come out with U+FFFD in place of the bad bytes instead
 * of failing. All 256 byte values must convert to something that is stable from then on.
 */
#include "common/TextConv.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

// One row of a table; why is streamed into every failed expectation so the loop still names the
// failing row.
struct Case {
    const char* why;
    std::string utf8;
    std::wstring wide;
};

TEST(TextConv, ConvertsWellFormedTextBothWays) {
    const Case cases[] = {
        {"empty", "", L""},
        {"ascii", "CH1 Zivra", L"CH1 Zivra"},
        {"latin and micro sign", "50 \xC2\xB5s/div", L"50 \u00B5s/div"},
        {"chinese", "\xE7\xA4\xBA\xE6\xB3\xA2\xE5\x99\xA8", L"\u793A\u6CE2\u5668"},
        {"outside the BMP", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    // The wide literals are encoded by the compiler in this platform's wchar_t width, so the row
    // outside the BMP holds whether that width needs a surrogate pair or one unit.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.why;
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.why;
    }
}

TEST(TextConv, ReplacesIllFormedUtf8WithoutFailing) {
    const Case cases[] = {
        {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
        {"invalid byte", "a\xFFz", L"a\uFFFDz"},
        {"truncated two-byte sequence at the end", "a\xC3", L"a\uFFFD"},
        {"overlong encoding of '/'", "\xC0\xAF", L"\uFFFD\uFFFD"},
    };
    // The overlong row expects two replacements, one per byte, rather than one for the pair.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.why;
    }
}

TEST(TextConv, SurvivesArbitraryBytes) {
    std::string bytes;
    // Built with push_back so the NUL byte at 0 is part of the input instead of ending a literal.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    const std::wstring wide = utf8ToWide(bytes);
    EXPECT_FALSE(wide.empty());
    // Bytes 0 to 127 are ASCII and must map one to one, NUL included, before anything that
    // follows.
    EXPECT_EQ(wide.substr(0, 128).size(), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(wide[static_cast<std::size_t>(i)], static_cast<wchar_t>(i));
    // Whatever came out converts back to well-formed UTF-8 and is stable from then on.
    const std::string again = wideToUtf8(wide);
    EXPECT_EQ(wideToUtf8(utf8ToWide(again)), again);
}

}  // namespace
}  // namespace zivra
