// Runs on the test's main thread.
#include <gtest/gtest.h>

#include "shell/DeviceChangeDebounce.h"
#include "shell/FramePointer.h"
#include "shell/KeyDecision.h"
#include "shell/TriggerClamp.h"

namespace zivra {
namespace {

// Lays out a 1184 by 761 window at 96 DPI with tabs 1 and 2 and no virtual tab. The left panel
// width comes from the pointer, so a dragged width carries into the next layOut.
class FramePointerTest : public ::testing::Test {
  protected:
    void SetUp() override { layOut(96, 1184, 761); }
    // The three flags after the panel width mean diagnostics off, tabs shown and no page shown,
    // matching the case names in the layout tests.
    void layOut(unsigned dpi, int w, int h) {
        layout = MainLayout::compute({w, h, dpi, pointer.leftPanelWidthDip(), false, true, false});
        strip = TabStripLayout::compute(layout.tabStrip, dpi, {1, 2}, false);
        // The pointer hit-tests against these rectangles and needs the DPI to turn pixel moves
        // into device-independent widths.
        pointer.setLayout(layout, strip, dpi);
    }
    FramePointer pointer;
    MainLayout layout;
    TabStripLayout strip;
};

// The third argument is the current tab id. With tab 1 current, clicking it again does nothing,
// while a point in the waveform at 700,600 is handed on.
TEST_F(FramePointerTest, ButtonDownOnTheTabStrip) {
    using Click = FramePointer::Click;
    const auto& t1 = strip.tabs[0];
    const auto& t2 = strip.tabs[1];
    EXPECT_EQ(pointer.buttonDown(t1.closeBox.left + 2, t1.closeBox.top + 2, 1).click,
              Click::CloseTab);
    EXPECT_EQ(pointer.buttonDown(t2.rect.left + 2, t2.rect.top + 2, 1).click, Click::SelectTab);
    EXPECT_EQ(pointer.buttonDown(t1.rect.left + 2, t1.rect.top + 2, 1).click, Click::None)
        << "the current tab is not selected again";
    EXPECT_EQ(pointer.buttonDown(700, 600, 1).click, Click::PassOn);
}

TEST_F(FramePointerTest, SplitterDragKeepsThePanelBetween240And420) {
    const int y = 300;
    // Pressing 2 pixels inside the splitter starts a drag that keeps that 2-pixel offset.
    ASSERT_EQ(pointer.buttonDown(layout.splitter.left + 2, y, -1).click,
              FramePointer::Click::SplitterDrag);
    EXPECT_TRUE(pointer.sizingCursor(layout.splitter.left + 2, y));
    struct Step {
        int x;
        int width;
        bool relayout;
    };
    // Offset 2: the width follows x - 2.
    const Step steps[] = {
        {352, 350, true}, {352, 350, false}, {900, 420, true}, {100, 240, true}, {-50, 240, false}};
    // 352 gives 350 and a relayout, and the same x again changes nothing. 900 would give 898 and
    // stops at 420. 100 stops at 240. −50 finds the width already at 240, so there is no relayout.
    for (const Step& s : steps) {
        const auto m = pointer.move(s.x, y);
        EXPECT_EQ(pointer.leftPanelWidthDip(), s.width) << s.x;
        EXPECT_EQ(m.relayout, s.relayout) << s.x;
    }
    // Releasing ends the drag and asks the caller to release mouse capture.
    EXPECT_TRUE(pointer.buttonUp(100, y).releaseCapture);
    EXPECT_FALSE(pointer.dragging());

    // At 144 DPI the pointer's pixels become device-independent ones.
    layOut(144, 1776, 1142);
    // After the first drag the width is 240, laid out as 360 pixels at 144 DPI. Moving 150 pixels
    // right is 150 × 96 / 144 = 100 DIP, so the width becomes 340.
    pointer.buttonDown(layout.splitter.left, y, -1);
    pointer.move(layout.splitter.left + 150, y);
    EXPECT_EQ(pointer.leftPanelWidthDip(), 340);
}

// The toggle needs both the press and the release on the button. A press elsewhere that ends on
// it, or the reverse, does nothing.
TEST_F(FramePointerTest, TheDiagnosticsButtonTogglesOnlyWhenPressedAndReleasedOnIt) {
    const auto& b = layout.diagButton;
    pointer.buttonDown(b.left + 5, b.top + 5, -1);
    EXPECT_TRUE(pointer.buttonUp(b.left + 6, b.top + 6).toggleDiagnostics);
    pointer.buttonDown(b.left + 5, b.top + 5, -1);
    EXPECT_FALSE(pointer.buttonUp(10, 10).toggleDiagnostics);
    pointer.buttonDown(10, 700, -1);
    EXPECT_FALSE(pointer.buttonUp(b.left + 6, b.top + 6).toggleDiagnostics);
}

TEST_F(FramePointerTest, HoverIsTrackedAndClearedOnLeave) {
    auto m = pointer.move(layout.diagButton.left + 1, layout.diagButton.top + 1);
    // Tracking starts with the first move and again after each leave. The diagnostics button lies
    // inside the status line, so the status area is redrawn.
    EXPECT_TRUE(m.startTracking);
    EXPECT_TRUE(m.invalidateStatus);
    EXPECT_EQ(pointer.hoverPart(), FramePointer::Part::DiagButton);
    m = pointer.move(strip.tabs[1].closeBox.left + 1, strip.tabs[1].closeBox.top + 1);
    EXPECT_FALSE(m.startTracking);
    EXPECT_TRUE(m.invalidateTabStrip);
    // Tab ids, not positions, are reported: the second tab is id 2.
    EXPECT_EQ(pointer.hoveredTab(), 2);
    EXPECT_EQ(pointer.hoveredClose(), 2);
    m = pointer.move(strip.tabs[1].rect.left + 1, strip.tabs[1].rect.top + 1);
    EXPECT_TRUE(m.invalidateTabStrip) << "leaving the close box";
    // A move within the same part of the same tab redraws nothing.
    m = pointer.move(strip.tabs[1].rect.left + 2, strip.tabs[1].rect.top + 1);
    EXPECT_FALSE(m.invalidateTabStrip);
    // Leaving clears the tab hover and redraws the strip. The status line is not redrawn because
    // the hover had already moved off the button.
    const auto l = pointer.leave();
    EXPECT_TRUE(l.invalidateTabStrip);
    EXPECT_FALSE(l.invalidateStatus);
    EXPECT_EQ(pointer.hoveredTab(), -1);
    EXPECT_TRUE(pointer.move(5, 5).startTracking);
}

// The point 700,740 lies in the status line, which runs from 735 to 761 at this size, so it gets
// default handling. Setting the third argument also sends a waveform point to default handling.
TEST_F(FramePointerTest, TheWheelGoesToTheWaveformOrTheLeftPanel) {
    using W = FramePointer::WheelTarget;
    EXPECT_EQ(pointer.wheelTarget(700, 300, false), W::Waveform);
    EXPECT_EQ(pointer.wheelTarget(700, 300, true), W::Default);
    EXPECT_EQ(pointer.wheelTarget(100, 300, false), W::LeftPanel);
    EXPECT_EQ(pointer.wheelTarget(700, 740, false), W::Default);
}

// Arrows act only with a recording, and a held arrow either passes on or is swallowed as listed.
// F5 and Space act only on the first press and pass on while the settings page has focus.
TEST(KeyDecisionTest, KeysBeforeTheFramework) {
    struct Case {
        const char* name;
        std::uint32_t key;
        bool repeat;
        bool settingsFocus;
        bool recording;
        KeyAction action;
    };
    const Case cases[] = {
        {"F5", kVkF5, false, false, false, KeyAction::ToggleConnect},
        {"F5 held", kVkF5, true, false, false, KeyAction::PassOn},
        {"Space", kVkSpace, false, false, false, KeyAction::ToggleRunning},
        {"Space held", kVkSpace, true, false, false, KeyAction::PassOn},
        {"Space in the settings page", kVkSpace, false, true, false, KeyAction::PassOn},
        {"F5 in the settings page", kVkF5, false, true, true, KeyAction::PassOn},
        {"Left without a recording", kVkLeft, false, false, false, KeyAction::PassOn},
        {"Left", kVkLeft, false, false, true, KeyAction::ScrollBack},
        {"Right", kVkRight, false, false, true, KeyAction::ScrollForward},
        {"Right held", kVkRight, true, false, true, KeyAction::Swallow},
        {"Up", kVkUp, false, false, true, KeyAction::ZoomIn},
        {"Up held", kVkUp, true, false, true, KeyAction::PassOn},
        {"Down", kVkDown, false, false, true, KeyAction::ZoomOut},
        {"Space held with a recording", kVkSpace, true, false, true, KeyAction::PassOn},
        {"other", 'A', false, false, true, KeyAction::PassOn},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideKey({c.key, c.repeat}, {c.settingsFocus, c.recording}), c.action) << c.name;
}

// The first arrival or removal returns true to start the timer, and later ones return false until
// onTimer; after that, the next one starts a new timer. A code other than the two named constants
// is ignored.
TEST(DeviceChangeDebounceTest, ABurstOfNotificationsStartsOneTimer) {
    DeviceChangeDebounce d;
    EXPECT_FALSE(d.onDeviceChange(0x0007)) << "other events do nothing";
    EXPECT_TRUE(d.onDeviceChange(DeviceChangeDebounce::kArrival));
    EXPECT_FALSE(d.onDeviceChange(DeviceChangeDebounce::kArrival));
    EXPECT_FALSE(d.onDeviceChange(DeviceChangeDebounce::kRemoveComplete));
    d.onTimer();
    EXPECT_TRUE(d.onDeviceChange(DeviceChangeDebounce::kRemoveComplete));
}

TEST(TriggerClampTest, TheLevelStaysOnItsChannelsScreen) {
    struct Case {
        std::int32_t level, range, zero, expected;
    };
    const Case cases[] = {
        {0, 6, 200, 0},
        {5000, 6, 200, 4000},
        {-5000, 6, 200, -4000},
        {2500, 6, 100, 2000},
        {-7000, 6, 100, -6000},
        {150, 0, 200, 40},
        {9999, 99, 200, 4000},
        {9999, -1, 200, 4000},
        {-33, 0, 386, -2},
        {100000000, 14, 14, 140000},
        {-100000000, 14, 386, -140000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampTriggerLevel(c.level, c.range, c.zero), c.expected)
            << c.level << " range " << c.range << " zero " << c.zero;
}

}  // namespace
}  // namespace zivra
