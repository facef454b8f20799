/*
 * Checks the dotted version text and the window title. The year is written as it is, the other
 * three fields are zero-padded to at least two digits, and one test pins the version this build
 * carries.
 */
#include "app/AppVersion.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

// Pairs a version with the exact text formatAppVersion must return for it.
struct VersionCase {
    AppVersion version;
    const wchar_t* text;
};

// Two-digit fields are zero-padded; wider numbers are written in full, never cut.
constexpr VersionCase kVersionCases[] = {
    {{2026, 11, 3, 1}, L"2026.11.03.01"},   {{2027, 1, 9, 0}, L"2027.01.09.00"},
    {{2026, 12, 31, 99}, L"2026.12.31.99"}, {{2026, 11, 3, 123}, L"2026.11.03.123"},
    {{999, 0, 0, 0}, L"999.00.00.00"},      {{-1, -2, 3, 4}, L"-1.-2.03.04"},
};

TEST(AppVersionTest, FormatsYearAndZeroPaddedFields) {
    for (const auto& c : kVersionCases) {
        const AppVersion& v = c.version;
        EXPECT_EQ(formatAppVersion(v), c.text)
            << "version " << v.year << "," << v.month << "," << v.day << "," << v.build;
    }
}

TEST(AppVersionTest, TitleIsProductNameSpaceVersion) {
    EXPECT_EQ(formatAppTitle({2027, 1, 9, 0}), L"Zivra 2027.01.09.00");
}

// Pins the version compiled into this build, so any change to it must also change this test.
TEST(AppVersionTest, ThisBuildIsVersion2026_11_03_01) {
    EXPECT_EQ(appVersionText(), L"2026.11.03.01");
    EXPECT_EQ(appTitle(), L"Zivra 2026.11.03.01");
}

}  // namespace
}  // namespace zivra
