// Runs on the test's main thread.
#include "ui/TopBarModel.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

using Action = TopBarModel::Action;

// Presses at down and releases at up at one width, returning the action mouseUp reports through
// its out-parameter, or nothing.
std::optional<Action> click(TopBarModel& bar, PointF down, PointF up, float w = 800.0f) {
    bar.mouseDown(down, w);
    std::optional<Action> action;
    bar.mouseUp(up, w, action);
    return action;
}

// Midpoint of button k; at width 800 button 5 spans 756 to 788 by 10 to 38, so its centre is (772,
// 24).
PointF centre(int k, float w = 800.0f) {
    const RectF r = TopBarModel::buttonRect(k, w);
    return {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f};
}

struct HitCase {
    float x, y;
    int expected;
};

// The cases show 32-wide buttons 4 apart, each including its left and top edges but not its right
// and bottom: button 5 covers 756 up to 788, button 4 ends at 752, button 1 starts at 612; 0 means
// no button.
TEST(TopBarModel, ButtonsKeepTheirPlacesFromTheRightEdge) {
    // At 800 wide the last button ends at 788, the first at 644.
    const HitCase cases[] = {
        {756.0f, 10.0f, 5}, {787.9f, 37.9f, 5}, {788.0f, 20.0f, 0}, {756.0f, 38.0f, 0},
        {755.9f, 20.0f, 0}, {752.0f, 20.0f, 0}, {751.9f, 20.0f, 4}, {612.0f, 20.0f, 1},
        {611.9f, 20.0f, 0}, {700.0f, 9.9f, 0},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(TopBarModel::buttonAt({c.x, c.y}, 800.0f), c.expected) << c.x << "," << c.y;
    // Placement counts from the right edge: at 300 wide button 5 ends at 288, and button 1 sits
    // four 36-wide steps left of 256, at 112.
    EXPECT_EQ(TopBarModel::buttonRect(5, 300.0f), (RectF{256.0f, 10.0f, 288.0f, 38.0f}));
    EXPECT_EQ(TopBarModel::buttonRect(1, 300.0f), (RectF{112.0f, 10.0f, 144.0f, 38.0f}));
}

// A fresh model has no ready device, so only buttons 1 and 5 give actions.
TEST(TopBarModel, DeviceButtonsWorkOnlyWithAReadyDevice) {
    TopBarModel bar;
    for (int k = 2; k <= 4; ++k)
        EXPECT_FALSE(click(bar, centre(k), centre(k)).has_value()) << "button " << k;
    EXPECT_EQ(click(bar, centre(1), centre(1)), Action::Settings);
    EXPECT_EQ(click(bar, centre(5), centre(5)), Action::Screenshot);

    bar.setDeviceState(true, false);
    EXPECT_EQ(click(bar, centre(2), centre(2)), Action::Run);
    EXPECT_EQ(click(bar, centre(3), centre(3)), Action::Stop);
    EXPECT_EQ(click(bar, centre(4), centre(4)), Action::Firmware);
}

// An action needs press and release on one button; a press outside every button gives none, and
// the release leaves no button pressed.
TEST(TopBarModel, PressingOneButtonAndReleasingOnAnotherDoesNothing) {
    TopBarModel bar;
    EXPECT_FALSE(click(bar, centre(1), centre(5)).has_value());
    EXPECT_FALSE(click(bar, {10.0f, 10.0f}, {10.0f, 10.0f}).has_value());
    EXPECT_EQ(bar.pressed(), 0);
}

TEST(TopBarModel, HoverHighlightsOnlyEnabledButtons) {
    TopBarModel bar;
    DrawList list;
    auto highlights = [&] {
        bar.buildScene(800.0f, 48.0f, list);
        int n = 0;
        for (const DrawItem& item : list.items())
            n += item.op == DrawOp::fillRoundRect && item.color == TopBarModel::kHover;
        return n;
    };
    // mouseMove is true only when the hovered button changes; the hover on disabled button 2 is
    // kept, so it shows once the device is ready, with no further move.
    EXPECT_TRUE(bar.mouseMove(centre(2), 800.0f));
    EXPECT_FALSE(bar.mouseMove(centre(2), 800.0f)) << "same button, no repaint";
    EXPECT_EQ(highlights(), 0);
    bar.setDeviceState(true, true);
    EXPECT_EQ(highlights(), 1);
    bar.mouseLeave();
    EXPECT_EQ(highlights(), 0);
}

struct IconCase {
    bool ready, running;
    std::uint32_t settings, run, stop, firmware, screenshot;
};

TEST(TopBarModel, IconColoursFollowTheDeviceState) {
    constexpr auto B = TopBarModel::kBright;
    constexpr auto D = TopBarModel::kDim;
    constexpr auto G = TopBarModel::kGood;
    // Rows give ready, running, then the colours of buttons 1 to 5; the first two rows show that
    // running without ready is drawn as not ready.
    const IconCase cases[] = {
        {false, false, D, D, D, D, B},
        {false, true, D, D, D, D, B},
        {true, false, D, D, B, B, B},
        {true, true, D, G, D, B, B},
    };
    for (const IconCase& c : cases) {
        TopBarModel bar;
        bar.setDeviceState(c.ready, c.running);
        EXPECT_EQ(bar.iconColor(1), c.settings) << c.ready << c.running;
        EXPECT_EQ(bar.iconColor(2), c.run) << c.ready << c.running;
        EXPECT_EQ(bar.iconColor(3), c.stop) << c.ready << c.running;
        EXPECT_EQ(bar.iconColor(4), c.firmware) << c.ready << c.running;
        EXPECT_EQ(bar.iconColor(5), c.screenshot) << c.ready << c.running;
    }
}

TEST(TopBarModel, LoginTextAndColourByState) {
    TopBarModel bar;
    EXPECT_EQ(bar.loginText(), L"未登录");
    EXPECT_EQ(bar.loginColor(), TopBarModel::kDim);
    EXPECT_TRUE(bar.setLoginDisplay(TopBarModel::kLoggingIn, 0));
    EXPECT_EQ(bar.loginText(), L"正在登录…");
    EXPECT_TRUE(bar.setLoginDisplay(TopBarModel::kLoggedIn, 2));
    EXPECT_EQ(bar.loginText(), L"已登录 · 2 台设备");
    EXPECT_EQ(bar.loginColor(), TopBarModel::kGood);
    // setLoginDisplay reports whether the state or device count changed, so repeating the same
    // pair returns false.
    EXPECT_FALSE(bar.setLoginDisplay(TopBarModel::kLoggedIn, 2));
    // A failed login keeps the initial text but in the bad colour; an unknown state such as 9
    // gives empty text.
    bar.setLoginDisplay(TopBarModel::kLoginFailed, 2);
    EXPECT_EQ(bar.loginText(), L"未登录");
    EXPECT_EQ(bar.loginColor(), TopBarModel::kBad);
    bar.setLoginDisplay(9, 2);
    EXPECT_EQ(bar.loginText(), L"");
}

TEST(TopBarModel, SceneHasTitleLoginAndFiveIcons) {
    TopBarModel bar;
    bar.setLoginDisplay(TopBarModel::kLoggedIn, 3);
    DrawList list;
    bar.buildScene(1000.0f, 48.0f, list);
    std::vector<std::wstring> texts;
    for (const DrawItem& item : list.items()) {
        if (item.op == DrawOp::text) {
            texts.emplace_back(list.text(item));
            if (texts.size() == 1)
                EXPECT_EQ(item.rect, (RectF{32.0f, 0.0f, 420.0f, 48.0f}));
            else
                EXPECT_EQ(item.rect, (RectF{420.0f, 0.0f, 800.0f, 48.0f}));
        }
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Zivra 2026.11.03.01", L"已登录 · 3 台设备"}));
    int triangles = 0;
    for (const DrawItem& item : list.items()) {
        if (item.op == DrawOp::fillShape) {
            ++triangles;
            EXPECT_EQ(item.shape, DrawShape::playTriangle);
        }
    }
    // Only the run and firmware icons are filled play triangles.
    EXPECT_EQ(triangles, 2) << "run and firmware";
    // The second draw item is an outline inset half a pixel inside the 1000 by 48 bar.
    EXPECT_EQ(list.items()[1].rect, (RectF{0.5f, 0.5f, 999.5f, 47.5f}));
}

}  // namespace
}  // namespace zivra
