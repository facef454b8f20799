/*
 * Checks readNumber, which reads a double from the characters between two pointers and returns how
 * many it consumed. Its results are compared with a table of strtod-style inputs, with ranges that
 * end partway through a number, and with a locale that uses a decimal comma.
 */
#include "capture/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zivra {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One table row. consumed counts any leading whitespace: "  \t42x" takes 5, three blanks and two
// digits. A consumed of 0 means nothing was read, and value must then be 0.
struct Case {
    const char* text;
    std::size_t consumed;
    double value;  // NaN: expect a NaN
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// When an exponent or a hex prefix has no digits after it, only the part before it is taken: "1e"
// and "1e+" give 1 character, while "0x", "0xg" and "0x-1" give just the "0".
const Case kCases[] = {
    {"42", 2, 42},
    {"-42", 3, -42},
    {"+42", 3, 42},
    {"  \t42x", 5, 42},
    {"4.25e1", 6, 42.5},
    {".5", 2, 0.5},
    {"5.", 2, 5},
    {"1e", 1, 1},
    {"1e+", 1, 1},
    {"1E-2", 4, 0.01},
    {"0x1A", 4, 26},
    {"0X1p4", 5, 16},
    {"-0x.8", 5, -0.5},
    {"0x", 1, 0},
    {"0xg", 1, 0},
    {"0x-1", 1, 0},
    {"inf", 3, kInf},
    {"-Infinity", 9, -kInf},
    {"infin", 3, kInf},
    {"nan", 3, kNaN},
    {"NaN(12)", 7, kNaN},
    {"1e309", 5, kInf},
    {"-1e99999999999999999999", 23, -kInf},
    {"1e-400", 6, 0},
    {"0.0000000000000000000000000000000000001e-300", 44, 0},
    {"123456789012345678901234567890", 30, 123456789012345678901234567890.0},
    {"", 0, 0},
    {"-", 0, 0},
    {"+-1", 0, 0},
    {"--1", 0, 0},
    {".", 0, 0},
    {"e5", 0, 0},
    {"x", 0, 0},
};

// A NaN never compares equal, so NaN rows are checked with isnan instead of EXPECT_EQ.
void expectCase(const Case& c, std::size_t consumed, double value, const char* what) {
    EXPECT_EQ(consumed, c.consumed) << what << " '" << c.text << "'";
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(value)) << what << " '" << c.text << "'";
    } else {
        EXPECT_EQ(value, c.value) << what << " '" << c.text << "'";
    }
}

TEST(NumberText, ReadsWhatStrtodReads) {
    for (const Case& c : kCases) {
        // Starting at -1 shows that readNumber writes value even when it reads nothing, because
        // the rows with consumed 0 expect 0.
        double value = -1;
        const std::size_t n = readNumber(c.text, c.text + std::strlen(c.text), value);
        expectCase(c, n, value, "readNumber");
    }
}

TEST(NumberText, StopsAtTheEndOfItsRange) {
    const char text[] = "12345";
    double value = 0;
    EXPECT_EQ(readNumber(text, text + 3, value), 3u);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(readNumber(text, text, value), 0u);
    EXPECT_EQ(value, 0);
    // A sign or "0x" at the very end of the range.
    EXPECT_EQ(readNumber("-5", "-5" + 1, value), 0u);
    EXPECT_EQ(readNumber("0x1", "0x1" + 2, value), 1u);
}

TEST(NumberText, SameInAnyLocale) {
    // A locale with a decimal comma must not change what a file means.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string from setlocale may be overwritten by the next setlocale call, so it is copied. A
    // null result falls back to "C".
    const std::string saved = previous ? previous : "C";
    // Two spellings of a decimal-comma locale are tried. The test is skipped only if neither one
    // is installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "German"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    double value = 0;
    const char text[] = "2.5";
    const std::size_t n = readNumber(text, text + 3, value);
    // The locale is restored right after the call and before any check, so later tests run in the
    // locale they started with.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(value, 2.5);
}

}  // namespace
}  // namespace zivra
