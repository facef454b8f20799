// Runs on the test's main thread.
#include "ui/Dpi.h"

#include <gtest/gtest.h>

#include <climits>

namespace zivra {
namespace {

struct MulDivCase {
    int value, numerator, denominator, expected;
};

// Win32 MulDiv rounds half away from zero and answers -1 on a zero divisor or an overflow.
TEST(Dpi, MulDivRoundsLikeWin32) {
    const MulDivCase cases[] = {
        {100, 144, 96, 150}, {1, 144, 96, 2},          {3, 144, 96, 5},   {-3, 144, 96, -5},
        {1, 120, 96, 1},     {2, 120, 96, 3},          {-2, 120, 96, -3}, {7, 1, 0, -1},
        {INT_MAX, 2, 1, -1}, {INT_MIN, 1, 1, INT_MIN}, {5, -1, 2, -3},    {0, 144, 96, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mulDiv(c.value, c.numerator, c.denominator), c.expected)
            << c.value << " * " << c.numerator << " / " << c.denominator;
}

TEST(Dpi, ZeroDpiReadsAs96) {
    EXPECT_EQ(scaleForDpi(37, 0), 37);
    EXPECT_EQ(scaleForDpi(37, 96), 37);
    EXPECT_EQ(scaleForDpi(37, 192), 74);
}

}  // namespace
}  // namespace zivra
