// Runs on the test's main thread.
#include "ui/FwPanelLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/FwPanelState.h"

namespace zivra {
namespace {

namespace pc = panel_colors;

// Row i has version 1020300 - 100·i and label "v" + i, so versions fall by 100 down the list.
// canChoose is set so that Primary enables once a version is selected.
FwPanelModel withRows(int n) {
    FwPanelModel m;
    m.title = L"Scope · ID 7";
    m.canChoose = true;
    for (int i = 0; i < n; ++i)
        m.rows.push_back({1020300 - i * 100, L"v" + std::to_wstring(i), 2048, VersionMark::None});
    return m;
}

// Returns the first text item whose text matches exactly, or nullptr.
const PanelItem* findText(const PanelScene& scene, const std::wstring& text) {
    for (const PanelItem& item : scene.items) {
        if (item.kind == PanelItem::Kind::text && item.text == text)
            return &item;
    }
    return nullptr;
}

// Targets store their kind as int32, so the enum is cast before comparing.
int countTargets(const FwPanelLayout& l, FwPanelAction kind) {
    return static_cast<int>(std::count_if(l.targets.begin(), l.targets.end(), [&](auto& t) {
        return t.kind == static_cast<std::int32_t>(kind);
    }));
}

// Dereferences the find_if result unchecked, so callers may only ask for a kind the layout
// contains.
const PanelTarget& target(const FwPanelLayout& l, FwPanelAction kind) {
    return *std::find_if(l.targets.begin(), l.targets.end(),
                         [&](auto& t) { return t.kind == static_cast<std::int32_t>(kind); });
}

TEST(FwPanelLayout, CardsAndRowsSitWhereTheyBelongAt96Dpi) {
    const FwPanelModel m = withRows(3);
    const FwPanelLayout l = FwPanelLayout::compute(m, 1000, 700, 96, 0);
    ASSERT_TRUE(l.valid);
    // At 96 DPI the margin is 24 on every side, so a 1000-wide window gives a card from 24 to 976.
    EXPECT_EQ(l.headerCard, (PixelRect{24, 24, 976, 128}));
    EXPECT_EQ(l.title, (PixelRect{40, 44, 960, 70}));
    // Three rows: 32 + 3 x 24 = 104 high.
    EXPECT_EQ(l.listCard, (PixelRect{24, 144, 976, 248}));
    // Rows are inset 8 from the card and start 16 below its top (144 + 16 = 160), each 24 high, so
    // row 2 is at 160 + 48 = 208.
    EXPECT_EQ(l.targets[0].rect, (PixelRect{32, 160, 968, 184}));
    EXPECT_EQ(l.targets[2].rect, (PixelRect{32, 208, 968, 232}));
    // The bottom card starts 16 below the list card (248 + 16 = 264) and is 120 high.
    EXPECT_EQ(l.bottomCard, (PixelRect{24, 264, 976, 384}));
    // Primary is 180 wide and ends at the inner edge 960. Close is 100 wide with a 12 gap before
    // Primary: 780 − 12 = 768, and 768 − 100 = 668.
    EXPECT_EQ(target(l, FwPanelAction::Primary).rect, (PixelRect{780, 332, 960, 368}));
    EXPECT_EQ(target(l, FwPanelAction::Close).rect, (PixelRect{668, 332, 768, 368}));
    // The status text ends where the 56-wide percent column begins, and the bar sits 6 below them.
    EXPECT_EQ(l.status, (PixelRect{40, 284, 904, 310}));
    EXPECT_EQ(l.percent, (PixelRect{904, 284, 960, 310}));
    EXPECT_EQ(l.progressBar, (PixelRect{40, 316, 960, 326}));
}

TEST(FwPanelLayout, ScalesEveryLengthWithTheDpi) {
    // 144 DPI scales every length by 1.5: the margin 24 becomes 36, the header bottom 128 becomes
    // 192 and row 0 at 160..184 becomes 240..276. The window is also 1.5 times larger.
    const FwPanelLayout l = FwPanelLayout::compute(withRows(3), 1500, 1050, 144, 0);
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.headerCard, (PixelRect{36, 36, 1464, 192}));
    EXPECT_EQ(l.targets[0].rect, (PixelRect{48, 240, 1452, 276}));
    EXPECT_EQ(target(l, FwPanelAction::Primary).rect, (PixelRect{1170, 498, 1440, 552}));
}

TEST(FwPanelLayout, NothingIsLaidOutInANarrowWindow) {
    // At 96 DPI, 209 is the narrowest width that gives a valid layout.
    EXPECT_FALSE(FwPanelLayout::compute(withRows(3), 208, 700, 96, 0).valid);
    EXPECT_TRUE(FwPanelLayout::compute(withRows(3), 209, 700, 96, 0).valid);
    EXPECT_FALSE(FwPanelLayout::compute(withRows(3), 0, 0, 96, 0).valid);
    PanelScene scene;
    // Building the scene of an invalid layout adds no items.
    FwPanelLayout::compute(withRows(3), 100, 700, 96, 0).buildScene(withRows(3), -1, -1, scene);
    EXPECT_TRUE(scene.items.empty());
}

struct RowsCase {
    int rows;
    int height;
    int shown;
    int hidden;  // the "more" line's count, 0 for none
    int cardHeight;
};

TEST(FwPanelLayout, ShowsAtMostSixLinesAndWhatFitsTheHeight) {
    // room = (height - 336) / 24 lines fit.
    const RowsCase cases[] = {
        {0, 800, 0, 0, 88},  {2, 800, 2, 0, 88},         {6, 800, 6, 0, 176}, {7, 800, 5, 2, 176},
        {9, 800, 5, 4, 176}, {9, 456, 4, 5, 152},        {3, 384, 1, 2, 88},  {4, 408, 2, 2, 104},
        {3, 360, 0, 3, 88},  {10000, 800, 5, 9995, 176},
    };
    // For example, at height 456 the room is (456 − 336) / 24 = 5 lines. Nine rows need a "more"
    // line, so 4 rows are shown, 5 are hidden and the card is 32 + 5·24 = 152. In every case here
    // the card is never lower than 88.
    for (const RowsCase& c : cases) {
        FwPanelModel m = withRows(c.rows);
        const FwPanelLayout l = FwPanelLayout::compute(m, 900, c.height, 96, 0);
        const std::string row =
            "rows " + std::to_string(c.rows) + ", height " + std::to_string(c.height);
        EXPECT_EQ(l.shownRows, c.shown) << row;
        EXPECT_EQ(l.hiddenBelow, c.hidden) << row;
        EXPECT_EQ(l.listCard.height(), c.cardHeight) << row;
        EXPECT_EQ(countTargets(l, FwPanelAction::SelectVersion), c.shown) << row;
        PanelScene scene;
        l.buildScene(m, -1, -1, scene);
        // The "more" line's text carries the hidden count, so finding it also checks that number.
        const std::wstring more = L"还有 " + std::to_wstring(c.hidden) + L" 个更旧的版本";
        EXPECT_EQ(findText(scene, more) != nullptr, c.hidden > 0) << row;
    }
}

TEST(FwPanelLayout, RowsShowVersionSizeAndMarkInTheirColours) {
    FwPanelModel m;
    m.rows = {{1020500, L"1.2.5", 153600, VersionMark::Upgrade},
              {1020300, L"1.2.3", 1024, VersionMark::Current},
              {1020000, L"1.2.0", 0, VersionMark::Downgrade}};
    m.selectedVersion = 1020300;
    const FwPanelLayout l = FwPanelLayout::compute(m, 900, 800, 96, 0);
    PanelScene scene;
    // With the last index 0, the hover highlight falls on target 0, as the box checks below
    // expect.
    l.buildScene(m, -1, 0, scene);
    struct Expect {
        const wchar_t* text;
        std::uint32_t color;
    };
    // Sizes are shown in KB with one decimal: 153600 gives 150.0, 1024 gives 1.0 and 0 gives 0.0.
    const Expect texts[] = {{L"可升级", pc::kGood},  {L"当前", pc::kDim},   {L"降级", pc::kOrange},
                            {L"150.0 KB", pc::kDim}, {L"1.0 KB", pc::kDim}, {L"0.0 KB", pc::kDim},
                            {L"1.2.5", pc::kText}};
    for (const Expect& e : texts) {
        const PanelItem* item = findText(scene, e.text);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->color, e.color);
    }
    // The selected row is filled, the hovered one (row 0) highlighted.
    int selected = 0, hovered = 0;
    for (const PanelItem& item : scene.items) {
        selected += item.kind == PanelItem::Kind::box && item.color == pc::kSelected &&
                    item.rect == l.targets[1].rect;
        hovered += item.kind == PanelItem::Kind::box && item.color == pc::kHover &&
                   item.rect == l.targets[0].rect;
    }
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(hovered, 1);
    // The mark ends 16 inside the row, the size column is the 76 before the last 52.
    const PanelItem* size = findText(scene, L"150.0 KB");
    EXPECT_EQ(size->rect.right, l.targets[0].rect.right - 16 - 52);
    EXPECT_EQ(size->align, PanelAlign::right);
    // The version text ends 8 before the size column.
    EXPECT_EQ(findText(scene, L"1.2.5")->rect.right, size->rect.left - 8);
}

TEST(FwPanelLayout, BootLoaderShowsTheSevenBoardTypesInAGridOfFour) {
    FwPanelModel m = withRows(4);
    m.inBootLoader = true;
    const FwPanelLayout l = FwPanelLayout::compute(m, 1000, 700, 96, 0);
    ASSERT_EQ(countTargets(l, FwPanelAction::SelectBoard), 7);
    EXPECT_EQ(countTargets(l, FwPanelAction::SelectVersion), 0);
    // The card is 952 wide. 32 of padding and three 12-wide gaps leave 884 for four buttons, so
    // each is 221 wide and the columns step by 233.
    const int width = (952 - 32 - 36) / 4;
    // Board ids 2, 3 and 6 get no button.
    const int ids[] = {0, 1, 4, 5, 7, 8, 9};
    for (int i = 0; i < 7; ++i) {
        const PanelTarget& t = l.targets[static_cast<std::size_t>(i)];
        EXPECT_EQ(t.value, ids[i]) << "button " << i;
        EXPECT_EQ(t.rect.left, 40 + (i % 4) * (width + 12)) << "button " << i;
        EXPECT_EQ(t.rect.top, 188 + (i / 4) * 44) << "button " << i;
        EXPECT_EQ(t.rect.width(), width);
    }
    EXPECT_EQ(l.listCard.height(), 136);
    PanelScene scene;
    l.buildScene(m, -1, -1, scene);
    EXPECT_NE(findText(scene, L"设备处于 BootLoader，请选择型号后取列表"), nullptr);
    EXPECT_NE(findText(scene, L"LX50Motor"), nullptr);
    // In the boot loader the version rows are not drawn, although the model has four.
    EXPECT_EQ(findText(scene, L"v0"), nullptr);
}

TEST(FwPanelLayout, ListLineShowsLoadingOrTheMessageInItsColour) {
    FwPanelModel m = withRows(3);
    m.listLoading = true;
    m.listMessage = L"x";
    PanelScene scene;
    FwPanelLayout::compute(m, 900, 800, 96, 0).buildScene(m, -1, -1, scene);
    // While loading, the loading line replaces both the message and the rows.
    EXPECT_NE(findText(scene, L"正在获取固件列表…"), nullptr);
    EXPECT_EQ(findText(scene, L"v0"), nullptr);

    m.listLoading = false;
    m.listMessage = L"该型号没有可升级固件";
    m.listMessageIsError = true;
    FwPanelLayout::compute(m, 900, 800, 96, 0).buildScene(m, -1, -1, scene);
    ASSERT_NE(findText(scene, m.listMessage), nullptr);
    EXPECT_EQ(findText(scene, m.listMessage)->color, pc::kError);
    m.listMessageIsError = false;
    FwPanelLayout::compute(m, 900, 800, 96, 0).buildScene(m, -1, -1, scene);
    EXPECT_EQ(findText(scene, m.listMessage)->color, pc::kDim);
}

struct PhaseCase {
    FwPanelPhase phase;
    bool canChoose;
    int selected;
    bool mainEnabled;
    bool rowsEnabled;
    bool closeShown;
    const wchar_t* label;
};

TEST(FwPanelLayout, ButtonsFollowThePhase) {
    // Idle enables Primary only with canChoose and a selection. Busy turns Primary into Cancel,
    // disables the rows and hides Close. Succeeded and Ended show a single close button.
    const PhaseCase cases[] = {
        {FwPanelPhase::Idle, true, -1, false, true, true, L"下载并升级"},
        {FwPanelPhase::Idle, true, 1020300, true, true, true, L"下载并升级"},
        {FwPanelPhase::Idle, false, 1020300, false, true, true, L"下载并升级"},
        {FwPanelPhase::Busy, false, 1020300, true, false, false, L"取消"},
        {FwPanelPhase::Succeeded, false, 1020300, true, true, false, L"关闭"},
        {FwPanelPhase::Ended, false, -1, true, true, false, L"关闭"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PhaseCase& c = cases[i];
        FwPanelModel m = withRows(2);
        m.phase = c.phase;
        m.canChoose = c.canChoose;
        m.selectedVersion = c.selected;
        const FwPanelLayout l = FwPanelLayout::compute(m, 900, 800, 96, 0);
        EXPECT_EQ(target(l, FwPanelAction::Primary).enabled, c.mainEnabled) << "case " << i;
        EXPECT_EQ(l.targets[0].enabled, c.rowsEnabled) << "case " << i;
        EXPECT_EQ(countTargets(l, FwPanelAction::Close), c.closeShown ? 1 : 0) << "case " << i;
        PanelScene scene;
        l.buildScene(m, -1, -1, scene);
        ASSERT_NE(findText(scene, c.label), nullptr) << "case " << i;
        // The label is coloured by whether its button is enabled.
        EXPECT_EQ(findText(scene, c.label)->color, c.mainEnabled ? pc::kText : pc::kDim)
            << "case " << i;
    }
}

struct StatusCase {
    FwPanelPhase phase;
    bool notice;
    std::uint32_t color;
    std::uint32_t percentColor;
};

TEST(FwPanelLayout, StatusColourAndProgressBar) {
    // In Idle a notice turns the status red, and the percent is dim only in Idle.
    const StatusCase cases[] = {
        {FwPanelPhase::Idle, false, pc::kText, pc::kDim},
        {FwPanelPhase::Idle, true, pc::kError, pc::kDim},
        {FwPanelPhase::Busy, false, pc::kText, pc::kText},
        {FwPanelPhase::Succeeded, false, pc::kGood, pc::kText},
        {FwPanelPhase::Ended, false, pc::kError, pc::kText},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FwPanelModel m = withRows(1);
        m.phase = cases[i].phase;
        m.statusIsNotice = cases[i].notice;
        m.status = L"状态";
        m.progress = 40;
        const FwPanelLayout l = FwPanelLayout::compute(m, 900, 800, 96, 0);
        PanelScene scene;
        l.buildScene(m, -1, -1, scene);
        EXPECT_EQ(findText(scene, L"状态")->color, cases[i].color) << "case " << i;
        EXPECT_EQ(findText(scene, L"40%")->color, cases[i].percentColor) << "case " << i;
    }
    // The filled part is proportional, clamped, and absent below 1 %.
    const int percents[] = {0, 1, 50, 100, 250, -5};
    for (int p : percents) {
        FwPanelModel m = withRows(1);
        m.progress = p;
        const FwPanelLayout l = FwPanelLayout::compute(m, 900, 800, 96, 0);
        PanelScene scene;
        l.buildScene(m, -1, -1, scene);
        int filled = -1;
        for (const PanelItem& item : scene.items) {
            if (item.kind == PanelItem::Kind::box && item.color == pc::kOrange)
                filled = item.rect.width();
        }
        const int clamped = std::clamp(p, 0, 100);
        // The bar here is 820 wide (40..860). 50 % fills 410, 1 % fills 8, 250 is clamped to the
        // full 820, and 0 or −5 draws no orange box, so filled stays −1.
        EXPECT_EQ(filled, clamped >= 1 ? l.progressBar.width() * clamped / 100 : -1)
            << "progress " << p;
    }
}

TEST(FwPanelState, AnEqualModelLeavesThePanelAlone) {
    FwPanelState panel;
    panel.resize(900, 800, 96);
    // The base is taken after resize, so only the layouts that setModel causes are counted.
    const std::uint64_t base = panel.layoutCount();
    FwPanelModel m = withRows(3);
    EXPECT_TRUE(panel.setModel(m));
    EXPECT_FALSE(panel.setModel(m));
    EXPECT_EQ(panel.layoutCount(), base + 1);
    m.progress = 3;
    EXPECT_TRUE(panel.setModel(m));
}

TEST(FwPanelState, ClicksReportEnabledTargetsReleasedWhereTheyWerePressed) {
    FwPanelState panel;
    panel.resize(900, 800, 96);
    panel.setModel(withRows(3));
    const PixelRect row1 = panel.layout().targets[1].rect;
    std::optional<FwPanelState::Click> click;
    // Pressing on an enabled target captures the pointer, and releasing frees it.
    EXPECT_TRUE(panel.mouseDown(row1.left + 5, row1.top + 5).capture);
    EXPECT_TRUE(panel.mouseUp(row1.left + 5, row1.top + 5, click).release);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->first, FwPanelAction::SelectVersion);
    // Row 1 of withRows holds version 1020300 − 100 = 1020200.
    EXPECT_EQ(click->second, 1020200);

    // Pressed on a row, released on another: nothing.
    click.reset();
    const PixelRect row2 = panel.layout().targets[2].rect;
    panel.mouseDown(row1.left + 5, row1.top + 5);
    panel.mouseUp(row2.left + 5, row2.top + 5, click);
    EXPECT_FALSE(click);

    // The main button is disabled until a row is selected.
    const PixelRect main = panel.layout().targets[3].rect;
    panel.mouseDown(main.left + 1, main.top + 1);
    panel.mouseUp(main.left + 1, main.top + 1, click);
    EXPECT_FALSE(click);
    FwPanelModel m = withRows(3);
    m.selectedVersion = 1020200;
    panel.setModel(m);
    panel.mouseDown(main.left + 1, main.top + 1);
    panel.mouseUp(main.left + 1, main.top + 1, click);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->first, FwPanelAction::Primary);

    // Nothing under the pointer: no capture.
    EXPECT_FALSE(panel.mouseDown(1, 1).capture);
}

TEST(FwPanelState, HoverRepaintsOnlyWhenTheTargetChanges) {
    FwPanelState panel;
    panel.resize(900, 800, 96);
    panel.setModel(withRows(3));
    const PixelRect row0 = panel.layout().targets[0].rect;
    // Only entering a new target asks for a repaint, so moving inside the same row does not.
    EXPECT_TRUE(panel.mouseMove(row0.left + 1, row0.top + 1).repaint);
    EXPECT_FALSE(panel.mouseMove(row0.left + 2, row0.top + 2).repaint);
    EXPECT_EQ(panel.pointer().hovered(), 0);
    EXPECT_TRUE(panel.mouseLeave().repaint);
    EXPECT_EQ(panel.pointer().hovered(), -1);
}

TEST(FwPanelState, ALongListScrollsByWheelAndByTheMoreLine) {
    FwPanelState panel;
    panel.resize(900, 800, 96);
    panel.setModel(withRows(10000));
    EXPECT_EQ(panel.layout().shownRows, 5);
    // One notch of 120 moves three rows. Half notches add up, so the second 60 completes the notch
    // and scrolls back to 0.
    EXPECT_TRUE(panel.wheel(-120));  // towards the user: older versions
    EXPECT_EQ(panel.layout().firstRow, 3);
    EXPECT_EQ(panel.layout().hiddenBelow, 10000 - 3 - 5);
    EXPECT_FALSE(panel.wheel(60)) << "half a notch does not move";
    EXPECT_TRUE(panel.wheel(60));
    EXPECT_EQ(panel.layout().firstRow, 0);
    EXPECT_FALSE(panel.wheel(120)) << "already at the top";

    // The "more" line moves one page down.
    const PixelRect more = panel.layout().targets.back().rect;
    std::optional<FwPanelState::Click> click;
    // The "more" line is the last target. Clicking it reports no Click and pages down by shownRows
    // (5).
    panel.mouseDown(more.left + 1, more.top + 1);
    panel.mouseUp(more.left + 1, more.top + 1, click);
    EXPECT_FALSE(click);
    EXPECT_EQ(panel.layout().firstRow, 5);
    // The rows shown are the scrolled ones, and clicking one reports its version.
    const PixelRect row0 = panel.layout().targets[0].rect;
    panel.mouseDown(row0.left + 1, row0.top + 1);
    panel.mouseUp(row0.left + 1, row0.top + 1, click);
    ASSERT_TRUE(click);
    // After the page, row 0 shows version 1020300 − 5·100 = 1019800.
    EXPECT_EQ(click->second, 1020300 - 5 * 100);

    // To the end: no "more" line; a list of other rows starts at the top again.
    EXPECT_TRUE(panel.scrollBy(1000000));
    // scrollBy clamps, so the last page starts at rows − shownRows.
    EXPECT_EQ(panel.layout().firstRow, 10000 - 5);
    EXPECT_EQ(panel.layout().hiddenBelow, 0);
    panel.setModel(withRows(20));
    // A model with a different list resets the scroll to the top.
    EXPECT_EQ(panel.layout().firstRow, 0);
}

}  // namespace
}  // namespace zivra
