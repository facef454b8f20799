// Runs on the test's main thread.
#include "ui/TextElision.h"

#include <gtest/gtest.h>

#include "FakePanelMeasurer.h"

namespace zivra {
namespace {

using test::FakePanelMeasurer;

// Body font at 96 DPI in the fake: ASCII and the ellipsis 6 pixels, wide characters 13.
TEST(TextElision, EndEllipsisKeepsTheLongestStartThatFits) {
    FakePanelMeasurer m;
    // "a", an emoji as a surrogate pair (Windows' wide strings), "b".
    const std::wstring pair{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'};
    const struct {
        std::wstring text;
        int width;
        std::wstring expected;
    } cases[] = {
        {L"abcdef", 36, L"abcdef"},      // fits exactly
        {L"abcdef", 35, L"abcd\u2026"},  // 4 x 6 + 6 = 30
        {L"abcdef", 6, L"\u2026"},       // only the ellipsis
        {L"abcdef", 5, L""},             // not even that
        {L"", 0, L""},
        {L"设备名字", 40, L"设备\u2026"},  // 26 + 6 = 32
        {pair, 25, L"a\u2026"},            // never half a surrogate pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(elideEnd(c.text, c.width, PanelFont::body13, m), c.expected)
            << "width " << c.width;
}

TEST(TextElision, PathEllipsisKeepsTheStartAndTheLastComponent) {
    FakePanelMeasurer m;
    const struct {
        const wchar_t* text;
        int width;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\data\\records", 90, L"C:\\data\\records"},  // 15 x 6 fits
        {L"C:\\data\\records", 89, L"C:\\da\u2026\\records"},
        {L"C:/data/records", 80, L"C:/d\u2026/records"},
        {L"C:\\data\\records", 53, L"\u2026\\recor\u2026"},  // even the tail is too long
        {L"no-separators-here", 50, L"no-sepa\u2026"},       // like the end ellipsis
    };
    for (const auto& c : cases)
        EXPECT_EQ(elidePath(c.text, c.width, PanelFont::body13, m), c.expected)
            << "width " << c.width;
}

TEST(TextElision, SourceEllipsisKeepsTheChannelName) {
    FakePanelMeasurer m;
    const struct {
        const wchar_t* text;
        int width;
        const wchar_t* expected;
    } cases[] = {
        {L"Sim\u00B7CH1", 42, L"Sim\u00B7CH1"},                   // fits
        {L"Zivra Sim\u00B7CH1", 56, L"Zivra\u2026CH1"},           // 5 x 6 + 4 x 6 = 54
        {L"Zivra Sim\u00B7CH2", 56, L"Zivra\u2026CH2"},           // told apart from CH1
        {L"A \u00B7 ID 7\u00B7CH1", 42, L"A \u00B7\u2026CH1"},    // the last dot counts
        {L"Zivra Sim\u00B7Channel-1", 42, L"\u2026Chann\u2026"},  // even the tail is long
        {L"no-separator-here", 50, L"no-sepa\u2026"},             // like the end ellipsis
    };
    for (const auto& c : cases)
        EXPECT_EQ(elideSource(c.text, c.width, PanelFont::body13, m), c.expected)
            << "text " << testing::PrintToString(std::wstring(c.text)) << " width " << c.width;
}

}  // namespace
}  // namespace zivra
