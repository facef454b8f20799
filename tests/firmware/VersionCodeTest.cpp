#include "firmware/VersionCode.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

TEST(FormatVersionCode, ShowsTheBuildOnlyAboveOne) {
    struct Case {
        std::int32_t code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {-1, L""},
        {0, L"0.0.0"},
        {2000000, L"2.0.0"},
        {1020300, L"1.2.3"},
        {1020301, L"1.2.3"},
        {1020302, L"1.2.3.2"},
        {1020305, L"1.2.3.5"},
        {1999999, L"1.99.99.99"},
        {2147483647, L"2147.48.36.47"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatVersionCode(c.code), c.text) << "code " << c.code;
}

TEST(ParseVersionText, TakesTheCodeOrItsDottedText) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> code;
    };
    // Later fields must be 0 to 99, as 1.100.0 fails, and the result must fit int32. Negative
    // values, empty text, stray characters and a leading space are refused.
    const Case cases[] = {
        {"1020400", 1020400},
        {"0", 0},
        {"1.2.4", 1020400},
        {"1.2.3.5", 1020305},
        {"2147.48.36.47", 2147483647},
        {"2147.48.36.48", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.100.0", std::nullopt},
        {"1..3", std::nullopt},
        {"-1", std::nullopt},
        {"1.2.x", std::nullopt},
        {"", std::nullopt},
        {"2147483648", std::nullopt},
        {" 1.2.3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseVersionText(c.text), c.code) << "text \"" << c.text << "\"";
}

TEST(ParseVersionText, ReadsBackWhatFormatVersionCodeWrites) {
    // No code here has build 1, since 1020301 formats as "1.2.3" and would read back as 1020300.
    for (const std::int32_t code : {0, 1000000, 1020300, 1020305, 99999999}) {
        const std::wstring text = formatVersionCode(code);
        EXPECT_EQ(parseVersionText(std::string(text.begin(), text.end())), code) << code;
    }
}

}  // namespace
}  // namespace zivra
