// Runs on the test's main thread, which owns the windows.
//
// The left panel's window under Wine: clicks and double clicks through real mouse messages, the
// capture, the blink timer, and the GDI painting of the laid-out panel at 96 and 144 DPI read
// back pixel by pixel.
#include "ui/LeftPanel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "LeftPanelTestSupport.h"
#include "ui/Dpi.h"
#include "ui/LeftPanelPainter.h"

namespace zivra {
namespace {

using A = LeftPanelAction;
using C = LeftPanelColors;
using test::centreX;
using test::centreY;
using test::findHit;
using test::readyModel;

class Host : public Window {
  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"LeftPanelTestHost";
        return wc;
    }
};

class LeftPanelWin : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(host.create(L"host", WS_OVERLAPPEDWINDOW, RECT{0, 0, 420, 720}));
        ASSERT_TRUE(panel.create(host.hwnd(), RECT{0, 0, 300, 600}));
        panel.setActionCallback(
            [this](A action, std::int32_t argument) { actions.emplace_back(action, argument); });
        panel.setConnectCallback([this](const DeviceKey& key) { keys.push_back(key); });
        panel.setModel(readyModel());
    }

    // The client point of an item's centre, as the panel is scrolled now.
    POINT at(A action, std::int32_t argument = -1) {
        const PanelHit* hit = findHit(panel.state().scene(), action, argument);
        EXPECT_NE(hit, nullptr);
        if (!hit)
            return {};
        return {centreX(hit->rect), centreY(hit->rect) - panel.state().scrollOffset()};
    }
    void send(UINT message, POINT p, WPARAM keys = 0) {
        SendMessageW(panel.hwnd(), message, keys, MAKELPARAM(p.x, p.y));
    }
    void click(POINT p) {
        send(WM_LBUTTONDOWN, p, MK_LBUTTON);
        send(WM_LBUTTONUP, p);
    }

    Host host;
    LeftPanel panel;
    std::vector<std::pair<A, std::int32_t>> actions;
    std::vector<DeviceKey> keys;
};

TEST_F(LeftPanelWin, IsTheMainWindowsChildWithItsNameAndId) {
    wchar_t name[64] = {};
    GetClassNameW(panel.hwnd(), name, 64);
    EXPECT_STREQ(name, L"LeftPanel");
    GetWindowTextW(panel.hwnd(), name, 64);
    EXPECT_STREQ(name, L"LeftPanel");
    EXPECT_EQ(GetDlgCtrlID(panel.hwnd()), 1002);
    EXPECT_EQ(GetWindowLongW(panel.hwnd(), GWL_STYLE) & (WS_CHILD | WS_VISIBLE),
              WS_CHILD | WS_VISIBLE);
    EXPECT_NE(GetClassLongW(panel.hwnd(), GCL_STYLE) & CS_DBLCLKS, 0u);
}

TEST_F(LeftPanelWin, ClicksReportTheirActionAndReleaseTheCapture) {
    const POINT up = at(A::RangeUp, 1);
    send(WM_LBUTTONDOWN, up, MK_LBUTTON);
    EXPECT_EQ(GetCapture(), panel.hwnd());
    send(WM_LBUTTONUP, up);
    EXPECT_NE(GetCapture(), panel.hwnd());
    click(at(A::TriggerNormal));
    // Pressed on one, released on another: nothing.
    send(WM_LBUTTONDOWN, at(A::RangeDown, 0), MK_LBUTTON);
    send(WM_LBUTTONUP, at(A::RangeUp, 0));
    EXPECT_EQ(actions,
              (std::vector<std::pair<A, std::int32_t>>{{A::RangeUp, 1}, {A::TriggerNormal, -1}}));
}

TEST_F(LeftPanelWin, ADoubleClickOnARowConnectsItsDevice) {
    const POINT row = at(A::DeviceRow);
    click(row);
    send(WM_LBUTTONDBLCLK, row, MK_LBUTTON);
    send(WM_LBUTTONUP, row);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], readyModel().devices[0].key);
    EXPECT_TRUE(actions.empty());
}

TEST_F(LeftPanelWin, TheMainWindowsActionCanReplaceTheModelWhileItRuns) {
    // The action callback sets a new model at once, as the main window's refresh does.
    panel.setActionCallback([this](A action, std::int32_t) {
        LeftPanelModel m = readyModel();
        m.channels[0].acCoupled = action == A::CouplingAC;
        panel.setModel(m);
    });
    click(at(A::ExpandChannel, 0));
    ASSERT_EQ(panel.state().expandedChannel(), 0);
    click(at(A::CouplingAC, 0));
    EXPECT_EQ(panel.state().expandedChannel(), -1);
    EXPECT_TRUE(panel.state().model().channels[0].acCoupled);
}

TEST_F(LeftPanelWin, TheBlinkTimerRunsOnlyWhileARowIsBusy) {
    EXPECT_FALSE(panel.blinkTimerRunning());
    LeftPanelModel busy = readyModel();
    busy.devices[1].busy = true;
    panel.setModel(busy);
    EXPECT_TRUE(panel.blinkTimerRunning());
    const bool before = panel.state().blinkOn();
    SendMessageW(panel.hwnd(), WM_TIMER, LeftPanel::kBlinkTimer, 0);
    EXPECT_NE(panel.state().blinkOn(), before);
    panel.setModel(readyModel());
    EXPECT_FALSE(panel.blinkTimerRunning());
    EXPECT_TRUE(panel.state().blinkOn());
}

// ---- painting -------------------------------------------------------------------------------

// A 32-bit top-down bitmap to paint into and read back.
class Canvas {
  public:
    Canvas(int w, int h) : w_(w), h_(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    // 0xRRGGBB of a pixel.
    std::uint32_t at(int x, int y) const {
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits_);
        return p[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) +
                 static_cast<std::size_t>(x)] &
               0xFFFFFF;
    }
    template <typename Match>
    int countIf(const PixelRect& r, Match match) const {
        int n = 0;
        for (int y = std::max(0, r.top); y < std::min(h_, r.bottom); ++y) {
            for (int x = std::max(0, r.left); x < std::min(w_, r.right); ++x)
                n += match(at(x, y)) ? 1 : 0;
        }
        return n;
    }
    int count(const PixelRect& r, std::uint32_t rgb) const {
        return countIf(r, [rgb](std::uint32_t c) { return c == rgb; });
    }

  private:
    int w_;
    int h_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

std::uint32_t rgb(std::uint32_t argb) {
    return argb & 0xFFFFFF;
}

TEST(LeftPanelPaint, ColoursLandWhereTheLayoutPutsThemAt96And144Dpi) {
    for (const unsigned dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        const auto s = [dpi](int v) { return scaleForDpi(v, dpi); };
        const int w = s(300);
        const int h = s(600);
        GdiPanelText text;
        text.ensure(dpi);
        LeftPanelState state(text);
        state.resize(w, h, dpi);
        LeftPanelModel m = readyModel();
        m.pwmOn = true;
        m.recording = true;
        m.upperExceeded = true;
        state.setModel(m);
        // Hover "＋" of CH1's range.
        const PanelHit* up = findHit(state.scene(), A::RangeUp, 0);
        state.mouseMove(centreX(up->rect), centreY(up->rect));
        Canvas canvas(w, h);
        LeftPanelPainter::paint(canvas.dc(), w, h, state, text);

        const LeftPanelScene& scene = state.scene();
        const PixelRect& card = scene.cards[0];
        EXPECT_EQ(canvas.at(card.right - s(20), card.top + s(8)), rgb(C::kCard));
        EXPECT_EQ(canvas.at(s(20), scene.cards[1].top - s(4)), rgb(C::kBackground));
        // The online row's dot.
        const PixelRect& dot = scene.dots[0].rect;
        EXPECT_EQ(canvas.at(centreX(dot), centreY(dot)), rgb(C::kOnline));
        // CH1's chip in its colour, hidden CH2's grey.
        EXPECT_EQ(canvas.at(scene.chips[0].rect.left + s(3), centreY(scene.chips[0].rect)),
                  0x2196F3u);
        EXPECT_EQ(canvas.at(scene.chips[1].rect.left + s(3), centreY(scene.chips[1].rect)),
                  rgb(C::kGrey));
        // The hovered step button, and the recording button drawn pressed.
        EXPECT_EQ(canvas.at(up->rect.left + s(5), centreY(up->rect)), rgb(C::kHover));
        const PanelHit* record = findHit(scene, A::RecordToggle);
        // The selected cursor source is blue, the other one card-coloured.
        const PanelHit* ch1 = findHit(scene, A::CursorSource, 0);
        const PanelHit* ch2 = findHit(scene, A::CursorSource, 1);
        EXPECT_EQ(canvas.at(ch1->rect.left + s(4), centreY(ch1->rect)), rgb(C::kAccent));
        EXPECT_EQ(canvas.at(ch2->rect.left + s(4), centreY(ch2->rect)), rgb(C::kCard));
        // The checked PWM box: blue with a white tick through its corner points.
        const PixelRect& box = scene.checks[0].rect;
        if (box.bottom < h) {
            EXPECT_EQ(canvas.at(box.left + 1, box.top + 1), rgb(C::kAccent));
            EXPECT_EQ(canvas.at(box.left + s(6), box.bottom - s(3)), 0xFFFFFFu);
        }
        // The scrollbar's thumb at the top of its track.
        const auto bar = state.scrollbar();
        ASSERT_TRUE(bar.has_value());
        EXPECT_EQ(canvas.at(centreX(bar->thumb), bar->thumb.top + s(4)), rgb(C::kDim));
        EXPECT_EQ(canvas.at(centreX(bar->track), bar->track.bottom - s(4)), rgb(C::kCard));
        // Some text is drawn in the light colour (antialiased glyphs: count, not positions).
        EXPECT_GT(canvas.count(scene.cards[0], rgb(C::kText)), 0);

        // Scrolled to the end: the limit card and the pressed recording button are in view.
        state.scrollBy(100000);
        Canvas end(w, h);
        LeftPanelPainter::paint(end.dc(), w, h, state, text);
        const int offset = state.scrollOffset();
        PixelRect button = record->rect;
        button.top -= offset;
        button.bottom -= offset;
        EXPECT_EQ(end.at(button.left + s(5), centreY(button)), rgb(C::kPressed));
        // The exceeded limit's text in red (antialiased: reddish pixels, not one exact colour).
        const PanelText* limit = nullptr;
        for (const PanelText& t : scene.texts) {
            if (t.color == C::kExceeded)
                limit = &t;
        }
        ASSERT_NE(limit, nullptr);
        state.scrollBy(limit->rect.top - state.scrollOffset() - s(100));
        Canvas limits(w, h);
        LeftPanelPainter::paint(limits.dc(), w, h, state, text);
        PixelRect r = limit->rect;
        r.top -= state.scrollOffset();
        r.bottom -= state.scrollOffset();
        EXPECT_GT(limits.countIf(r,
                                 [](std::uint32_t c) {
                                     return (c >> 16) > 150 && ((c >> 8) & 0xFF) < 120 &&
                                            (c & 0xFF) < 120;
                                 }),
                  5);
    }
}

}  // namespace
}  // namespace zivra
