// Runs on the test's main thread, which owns every window it creates.
//
// The three drawn views as real child windows under Wine: steady painting creates no
// resources, a lost device is recovered with the same picture, sizes down to nothing and back
// are survived, and a top-bar click reaches its callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MessagePump.h"
#include "WaveformTestSupport.h"
#include "display/MeasureBar.h"
#include "display/WaveformView.h"
#include "ui/TopBarView.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using namespace test;

// Visible 640 by 480 popup; WS_CLIPCHILDREN keeps its own painting out of the child views being
// captured.
class Parent : public Window {
  public:
    bool create() {
        return Window::create(L"views test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                              {0, 0, 640, 480});
    }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestViewParent";
        return wc;
    }
};

void paintNow(HWND hwnd) {
    // RDW_UPDATENOW has the paint handled before the call returns, so counters can be read
    // straight after.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// The window's pixels as the screen shows them.
std::vector<std::uint32_t> capture(HWND hwnd) {
    // Copies the window's screen rectangle with BitBlt into a 32-bit DIB and reads the bits back;
    // a zero-sized window gives an empty vector without touching GDI.
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (pixels.empty())
        return pixels;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // Negative height makes the DIB top-down, so pixels[0] is the top-left pixel.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    // Ensures the blit has landed in the DIB before memcpy reads it.
    GdiFlush();
    std::memcpy(pixels.data(), bits, pixels.size() * sizeof(std::uint32_t));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    // The top byte is not defined for screen copies, so only the colour is compared.
    for (auto& p : pixels)
        p &= 0x00FFFFFFu;
    return pixels;
}

// Paints until two captures in a row agree and show something (the first frames of a new
// window can read back black).
std::vector<std::uint32_t> settled(HWND hwnd) {
    // previous starts empty, so the first round can never match; after 5 s the last capture is
    // returned whether or not it settled.
    std::vector<std::uint32_t> previous;
    std::vector<std::uint32_t> current;
    pumpMessagesUntil(
        [&] {
            paintNow(hwnd);
            previous = std::move(current);
            current = capture(hwnd);
            const bool blank =
                std::all_of(current.begin(), current.end(), [](std::uint32_t p) { return p == 0; });
            return !blank && current == previous;
        },
        5s);
    return current;
}

// One window shows CH1 flat and CH2 as a square wave from a shared fake device under source 7;
// cardReports counts onCursorCards calls.
struct WaveformScreen {
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    Parent parent;
    WaveformView view;
    int cardReports = 0;

    bool create(const RECT& rect = {0, 0, 616, 444}) {
        if (!parent.create() || !view.create(parent.hwnd(), rect))
            return false;
        // 600 samples switching between -40 and 40 every 50, giving six periods.
        std::vector<std::int16_t> square(600);
        for (std::size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 50) % 2 == 0 ? -40 : 40;
        device->channels = {flat(L"CH1", -20), channel(L"CH2", square)};
        view.setSources({ViewSource{7, device, nullptr}}, {{0, 0, 120}, {0, 1, 280}});
        view.setCurrentSource(7);
        view.setCallbacks({.onCursorCards = [this](const auto&) { ++cardReports; }});
        return true;
    }
};

TEST(WaveformView, SteadyPaintsCreateNoBrushFormatLayoutOrGeometry) {
    WaveformScreen screen;
    ASSERT_TRUE(screen.create());
    screen.view.setCursorMode(kCursorVoltage);
    paintNow(screen.view.hwnd());
    ASSERT_FALSE(screen.view.model().frame().legendText.empty());
    // Counts after the first paint, which creates brushes and, as the one text layout, the legend.
    const auto first = screen.view.resourceCreations();
    EXPECT_GT(first.brushes, 0u);
    EXPECT_EQ(first.textLayouts, 1u) << "the legend";
    const int reports = screen.cardReports;
    for (int i = 0; i < 100; ++i)
        paintNow(screen.view.hwnd());
    // 100 further paints must leave the total unchanged, so resources are built once and kept.
    EXPECT_EQ(screen.view.resourceCreations().total(), first.total());
    EXPECT_EQ(screen.cardReports, reports + 100) << "every paint reports the cursor cards";
}

TEST(MeasureBarAndTopBar, SteadyPaintsCreateNoResources) {
    Parent parent;
    ASSERT_TRUE(parent.create());
    MeasureBar bar;
    TopBarView top;
    ASSERT_TRUE(bar.create(parent.hwnd(), {0, 100, 640, 164}));
    ASSERT_TRUE(top.create(parent.hwnd(), {0, 0, 640, 48}));
    bar.setCards(true, {MeasureCard{L"CH1 峰峰值", {L"2.00 V"}, 0xFF4CAF50, true}});
    bar.setRecording(true, 12);
    top.setLoginDisplay(TopBarModel::kLoggedIn, 2);
    // Both views are driven through D2dWindow so one loop checks each.
    const std::vector<D2dWindow*> views{&bar, &top};
    for (D2dWindow* v : views) {
        paintNow(v->hwnd());
        const auto first = v->resourceCreations().total();
        for (int i = 0; i < 100; ++i)
            paintNow(v->hwnd());
        EXPECT_EQ(v->resourceCreations().total(), first);
    }
}

TEST(WaveformView, AfterADeviceLossTheNextPaintRecreatesTargetAndBrushesAndDrawsTheSame) {
    WaveformScreen screen;
    ASSERT_TRUE(screen.create());
    const HWND hwnd = screen.view.hwnd();
    const auto before = settled(hwnd);
    ASSERT_FALSE(before.empty());
    const auto brushes = screen.view.resourceCreations().brushes;
    const auto targets = screen.view.targetsCreated();

    // The next paint hits the lost device and makes no target; the recovery paint must build
    // exactly one target and one more brush and show the same pixels.
    screen.view.simulateDeviceLoss();
    paintNow(hwnd);
    EXPECT_EQ(screen.view.targetsCreated(), targets) << "the lost paint makes no target";
    // The lost paint asked for another one.
    ASSERT_TRUE(pumpMessagesUntil([&] { return screen.view.targetsCreated() == targets + 1; }, 5s));
    EXPECT_EQ(screen.view.resourceCreations().brushes, brushes + 1);
    EXPECT_EQ(settled(hwnd), before);
}

// A 0 by 0 view paints no target and reports nothing; after a resize a single paint makes the
// first target and reports cards.
TEST(WaveformView, ANothingSizedViewDrawsNothingUntilItHasASize) {
    WaveformScreen screen;
    ASSERT_TRUE(screen.create({0, 0, 0, 0}));
    const HWND hwnd = screen.view.hwnd();
    paintNow(hwnd);
    EXPECT_EQ(screen.view.targetsCreated(), 0u);
    EXPECT_EQ(screen.cardReports, 0) << "no paint, no reports";
    SetWindowPos(hwnd, nullptr, 0, 0, 616, 444, SWP_NOZORDER | SWP_NOACTIVATE);
    paintNow(hwnd);
    EXPECT_EQ(screen.view.targetsCreated(), 1u);
    EXPECT_GT(screen.cardReports, 0);
}

TEST(WaveformView, ResizedToOnePixelAndNothingAndBackItDrawsTheSame) {
    WaveformScreen screen;
    ASSERT_TRUE(screen.create());
    const HWND hwnd = screen.view.hwnd();
    const auto before = settled(hwnd);
    // Each size, including 0 by 0, is painted before the next; the picture after returning to 616
    // by 444 must match the first.
    for (const SIZE s : {SIZE{1, 1}, SIZE{0, 0}, SIZE{1, 444}, SIZE{616, 444}}) {
        SetWindowPos(hwnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        paintNow(hwnd);
    }
    EXPECT_EQ(settled(hwnd), before);
}

TEST(TopBarView, AClickOnAnEnabledButtonReportsItsAction) {
    Parent parent;
    ASSERT_TRUE(parent.create());
    TopBarView top;
    ASSERT_TRUE(top.create(parent.hwnd(), {0, 0, 640, 48}));
    std::vector<TopBarView::Action> actions;
    top.setActionCallback([&](TopBarView::Action a) { actions.push_back(a); });
    // Presses and releases 5 right of button k's left edge at y 20, inside the 48-high bar;
    // SendMessageW delivers both before it returns.
    const auto click = [&](int k) {
        const RectF r = TopBarModel::buttonRect(k, 640.0f);
        const LPARAM at = MAKELPARAM(static_cast<int>(r.left) + 5, 20);
        SendMessageW(top.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(top.hwnd(), WM_LBUTTONUP, 0, at);
    };
    // Three clicks but only two actions, Settings then Run, are expected: the click that adds
    // nothing lands on a button disabled in the state of that moment.
    click(2);
    click(1);
    top.setDeviceState(true, false);
    click(2);
    EXPECT_EQ(actions, (std::vector<TopBarView::Action>{TopBarView::Action::Settings,
                                                        TopBarView::Action::Run}));
}

}  // namespace
}  // namespace zivra
