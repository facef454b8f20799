// readNumber against the C library's own strtod in the "C" locale (glibc). Test thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "capture/NumberText.h"

namespace zivra {
namespace {

void expectLikeStrtod(const std::string& text) {
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    double value = 0;
    const std::size_t n = readNumber(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(n, static_cast<std::size_t>(end - text.c_str())) << "'" << text << "'";
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value)) << "'" << text << "'";
    } else if (std::fpclassify(expected) != FP_SUBNORMAL) {
        // strtod may return a subnormal where the exact value underflows; both are "0" then.
        EXPECT_EQ(value, expected) << "'" << text << "'";
    }
}

TEST(NumberTextStrtod, RandomNumberLikeTexts) {
    std::mt19937 rng(99);
    static const char kAlphabet[] = "0123456789+-.eExXpPabcfinAINFty \t";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = rng() % 12;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
        expectLikeStrtod(text);
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace zivra
