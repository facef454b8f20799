// Runs on the test's main thread.
#include <gtest/gtest.h>

#include <string>

#include "shell/MainLayout.h"
#include "shell/TabStripLayout.h"

namespace zivra {
namespace {

// Prints a rectangle as left,top-right,bottom so that a failing case shows all four edges in one
// string.
std::string text(const PixelRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

TEST(MainLayoutTest, RectanglesAt96And144Dpi) {
    struct Case {
        const char* name;
        MainLayoutInputs in;
        const char* leftPanel;
        const char* tabStrip;
        const char* waveform;
        const char* measureBar;
        const char* status;
        const char* diagnostics;
        const char* diagButton;
    };
    const Case cases[] = {
        {"96 dpi, no tabs",
         {1184, 761, 96, 300, false, false, false},
         "0,48-300,671",
         "306,48-1184,48",
         "306,48-1184,671",
         "0,671-1184,735",
         "0,735-1184,761",
         "0,671-1184,671",
         "1124,735-1172,761"},
        {"96 dpi, tabs and diagnostics",
         {1184, 761, 96, 300, true, true, false},
         "0,48-300,643",
         "306,48-1184,80",
         "306,80-1184,643",
         "0,671-1184,735",
         "0,735-1184,761",
         "0,643-1184,671",
         "1124,735-1172,761"},
        {"144 dpi, tabs",
         {1776, 1142, 144, 300, false, true, false},
         "0,72-450,1007",
         "459,72-1776,120",
         "459,120-1776,1007",
         "0,1007-1776,1103",
         "0,1103-1776,1142",
         "0,1007-1776,1007",
         "1686,1103-1758,1142"},
        {"page shown: no tab strip",
         {1184, 761, 96, 300, false, true, true},
         "0,48-300,671",
         "306,48-1184,48",
         "306,48-1184,671",
         "0,671-1184,735",
         "0,735-1184,761",
         "0,671-1184,671",
         "1124,735-1172,761"},
        {"narrow window keeps 240",
         {400, 700, 96, 300, false, false, false},
         "0,48-240,610",
         "246,48-400,48",
         "246,48-400,610",
         "0,610-400,674",
         "0,674-400,700",
         "0,610-400,610",
         "340,674-388,700"},
        {"wide panel stops at 420",
         {2000, 700, 96, 600, false, false, false},
         "0,48-420,610",
         "426,48-2000,48",
         "426,48-2000,610",
         "0,610-2000,674",
         "0,674-2000,700",
         "0,610-2000,610",
         "1940,674-1988,700"},
        {"half the window",
         {700, 700, 96, 400, false, false, false},
         "0,48-350,610",
         "356,48-700,48",
         "356,48-700,610",
         "0,610-700,674",
         "0,674-700,700",
         "0,610-700,610",
         "640,674-688,700"},
    };
    for (const Case& c : cases) {
        const MainLayout l = MainLayout::compute(c.in);
        ASSERT_TRUE(l.valid) << c.name;
        // The top bar always spans the full width: 48 high at 96 DPI and 72 at 144.
        EXPECT_EQ(text(l.topBar),
                  "0,0-" + std::to_string(c.in.width) + "," + (c.in.dpi == 144 ? "72" : "48"))
            << c.name;
        EXPECT_EQ(text(l.leftPanel), c.leftPanel) << c.name;
        EXPECT_EQ(text(l.tabStrip), c.tabStrip) << c.name;
        EXPECT_EQ(text(l.waveform), c.waveform) << c.name;
        EXPECT_EQ(text(l.measureBar), c.measureBar) << c.name;
        EXPECT_EQ(text(l.statusLine), c.status) << c.name;
        EXPECT_EQ(text(l.diagnostics), c.diagnostics) << c.name;
        // The diagnostics button is 48 wide and ends 12 from the right edge at 96 DPI. At 144 DPI
        // it is 72 wide and ends 18 from the right edge.
        EXPECT_EQ(text(l.diagButton), c.diagButton) << c.name;
        // The page area starts right under the top bar, covering the tab strip's place, and shares
        // the waveform's left and bottom edges.
        EXPECT_EQ(l.page.top, l.topBar.bottom) << c.name;
        EXPECT_EQ(l.page.bottom, l.waveform.bottom) << c.name;
        EXPECT_EQ(l.page.left, l.waveform.left) << c.name;
    }
}

// A zero width or height gives an invalid layout rather than rectangles.
TEST(MainLayoutTest, NothingIsLaidOutWithoutAClientArea) {
    EXPECT_FALSE(MainLayout::compute({0, 700, 96, 300, false, false, false}).valid);
    EXPECT_FALSE(MainLayout::compute({700, 0, 96, 300, false, false, false}).valid);
}

// At 96 DPI tabs are 180 wide with 8 between them, inset 8 from the strip's left and 4 from its
// top. Each close box is 16 square, 6 in from the tab's right and 4 below its top. At 144 DPI
// every size is 1.5 times larger.
TEST(TabStripLayoutTest, TabsAndCloseBoxesAt96And144Dpi) {
    const TabStripLayout at96 = TabStripLayout::compute({306, 48, 1184, 80}, 96, {1, 2}, false);
    ASSERT_EQ(at96.tabs.size(), 2u);
    EXPECT_EQ(text(at96.tabs[0].rect), "314,52-494,76");
    EXPECT_EQ(text(at96.tabs[0].closeBox), "472,56-488,72");
    EXPECT_EQ(text(at96.tabs[1].rect), "502,52-682,76");

    // The last argument adds the virtual tab, laid out after the real ones with id 0.
    const TabStripLayout at144 = TabStripLayout::compute({459, 72, 1776, 120}, 144, {1, 2}, true);
    ASSERT_EQ(at144.tabs.size(), 3u);
    EXPECT_EQ(text(at144.tabs[0].rect), "471,78-741,114");
    EXPECT_EQ(text(at144.tabs[0].closeBox), "708,84-732,108");
    EXPECT_EQ(text(at144.tabs[2].rect), "1035,78-1305,114");
    EXPECT_EQ(at144.tabs[2].id, 0);
    EXPECT_TRUE(at144.tabs[2].closeBox.isEmpty()) << "the virtual tab has no close box";
}

TEST(TabStripLayoutTest, TabsThatDoNotFitAreNotLaidOut) {
    struct Case {
        int stripWidth;
        std::size_t laidOut;
        int lastRight;  // right edge of the last tab laid out
    };
    // Strip from x = 0: tab k starts at 8 + 188 k; usable right end at width - 8.
    const Case cases[] = {
        {400, 2, 376},  // the third would be cut to 384..392
        {260, 2, 252},  // second tab cut to 196..252, 56 wide: still laid out
        {251, 1, 188},  // the second would be 47 wide: it and all later ones are dropped
        {60, 0, 0},     // even the first would be 44 wide
    };
    for (const Case& c : cases) {
        // Twelve ids, far more than any of these strips can hold.
        std::vector<std::int32_t> ids(12);
        for (int i = 0; i < 12; ++i)
            ids[static_cast<std::size_t>(i)] = i + 1;
        const TabStripLayout l = TabStripLayout::compute({0, 0, c.stripWidth, 32}, 96, ids, false);
        ASSERT_EQ(l.tabs.size(), c.laidOut) << c.stripWidth;
        if (l.tabs.empty())
            continue;
        EXPECT_EQ(l.tabs.back().rect.right, c.lastRight) << c.stripWidth;
        // Only laid-out tabs can be hit.
        EXPECT_EQ(l.hitTest(c.lastRight + 20, 16).id, -1) << c.stripWidth;
    }
}

// Tabs 5 and 9 sit at 8..188 and 196..376, and the virtual tab at 384..564, all at y 4..28. Their
// close boxes are at 166..182 and 354..370, at y 8..24. Right and bottom edges are exclusive, so x
// 188 and 565 miss, as do y 3 and 28; x 165 hits the tab just left of its close box.
TEST(TabStripLayoutTest, HitTestTriesCloseBoxesThenTabsThenTheVirtualTab) {
    const TabStripLayout l = TabStripLayout::compute({0, 0, 1000, 32}, 96, {5, 9}, true);
    struct Case {
        int x, y;
        StripHit expected;
    };
    const Case cases[] = {
        {10, 16, {5, false}},   {180, 16, {5, true}},   {166, 8, {5, true}},  {165, 16, {5, false}},
        {188, 16, {-1, false}}, {200, 16, {9, false}},  {369, 16, {9, true}}, {390, 16, {0, false}},
        {560, 16, {0, false}},  {565, 16, {-1, false}}, {10, 3, {-1, false}}, {10, 28, {-1, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.hitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
}

}  // namespace
}  // namespace zivra
