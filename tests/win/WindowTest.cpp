// Runs on the test's main thread, which owns every window it creates.
#include "win/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zivra {
namespace {

// An id in the WM_APP range, which the system never sends on its own, so only the tests below
// reach onMessage with it.
constexpr UINT kProbeMessage = WM_APP + 3;
// Returned from onMessage so a test can see that SendMessageW hands the handler's result back to
// the sender unchanged.
constexpr LRESULT kProbeResult = 1234;

// Records what reaches each handler.
class ProbeWindow : public Window {
  public:
    // Set before create to make onCreate return false, which makes creation fail.
    bool refuseCreate = false;
    int creates = 0;
    HWND hwndInCreate = nullptr;
    // Read inside onCreate; the creation test expects it to already hold this object's address.
    LONG_PTR userDataInCreate = 0;
    std::wstring titleInCreate;
    int destroys = 0;
    int paints = 0;
    bool paintHadDc = false;
    int width = -1;
    int height = -1;
    UINT_PTR timer = 0;
    UINT dpiChangedTo = 0;
    RECT suggested{};
    int probes = 0;
    WPARAM probeWParam = 0;

    // The style has no WS_VISIBLE, so the window stays hidden unless a test shows it; the default
    // rect is 300 by 200.
    bool createHidden(const wchar_t* title, RECT rect = {0, 0, 300, 200}) {
        return create(title, WS_OVERLAPPEDWINDOW, rect);
    }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        // The refused-creation test looks this class name up with FindWindowW.
        wc.name = L"ZivraTestProbeWindow";
        return wc;
    }
    bool onCreate(const CREATESTRUCTW& cs) override {
        ++creates;
        hwndInCreate = hwnd();
        userDataInCreate = GetWindowLongPtrW(hwnd(), GWLP_USERDATA);
        // lpszName may be null, and assigning null to a std::wstring is undefined, so an empty
        // title is stored instead.
        titleInCreate = cs.lpszName ? cs.lpszName : L"";
        return !refuseCreate;
    }
    void onDestroy() override { ++destroys; }
    void onPaint(HDC dc, const PAINTSTRUCT&) override {
        ++paints;
        paintHadDc = dc != nullptr;
    }
    void onSize(UINT, int w, int h) override {
        width = w;
        height = h;
    }
    void onTimer(UINT_PTR id) override { timer = id; }
    void onDpiChanged(UINT dpi, const RECT& rect) override {
        dpiChangedTo = dpi;
        suggested = rect;
    }
    // Only kProbeMessage is taken here; every other message goes on to the base, so default
    // handling still happens.
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kProbeMessage) {
            ++probes;
            probeWParam = wParam;
            return kProbeResult;
        }
        return Window::onMessage(msg, wParam, lParam);
    }
};

struct ScaleCase {
    int value;
    UINT dpi;
    int expected;
};

// MulDiv rounds half away from zero; a DPI of 0 (not reported) counts as 96.
constexpr ScaleCase kScaleCases[] = {
    {1200, 96, 1200}, {1200, 0, 1200}, {1200, 120, 1500}, {800, 144, 1200}, {800, 192, 1600},
    {5, 144, 8},      {-5, 144, -8},   {1, 120, 1},       {0, 144, 0},      {300, 72, 225},
};

// Worked cases: 1200 at 120 is 1200*120/96 = 1500; 5 at 144 is 7.5 and rounds to 8, and -5 rounds
// to -8; 1 at 120 is 1.25 and rounds to 1; 300 at 72 gives 225.
TEST(WindowDpiTest, ScalesDeviceIndependentPixelsWithMulDiv) {
    for (const auto& c : kScaleCases) {
        EXPECT_EQ(Window::scaleForDpi(c.value, c.dpi), c.expected)
            << "value " << c.value << " at dpi " << c.dpi;
    }
}

// Before create there is no HWND to ask, so dpi() falls back to 96 and dpiScale leaves values
// unchanged.
TEST(WindowDpiTest, WithoutAWindowTheDpiIs96) {
    ProbeWindow w;
    EXPECT_EQ(w.dpi(), 96u);
    EXPECT_EQ(w.dpiScale(300), 300);
}

// hwnd() must already be valid inside onCreate, and onCreate runs once per successful create.
TEST(WindowTest, CreateStoresTheObjectBeforeOnCreateRuns) {
    ProbeWindow w;
    ASSERT_TRUE(w.createHidden(L"probe create"));
    ASSERT_NE(w.hwnd(), nullptr);
    EXPECT_TRUE(IsWindow(w.hwnd()));
    EXPECT_EQ(w.creates, 1);
    EXPECT_EQ(w.hwndInCreate, w.hwnd());
    EXPECT_EQ(w.userDataInCreate, reinterpret_cast<LONG_PTR>(&w));
    EXPECT_EQ(w.titleInCreate, L"probe create");
}

// The second call must neither replace the HWND nor run onCreate again.
TEST(WindowTest, CreatingASecondTimeFailsAndKeepsTheFirstWindow) {
    ProbeWindow w;
    ASSERT_TRUE(w.createHidden(L"probe first"));
    HWND first = w.hwnd();
    EXPECT_FALSE(w.createHidden(L"probe second"));
    EXPECT_EQ(w.hwnd(), first);
    EXPECT_EQ(w.creates, 1);
}

TEST(WindowTest, RefusedCreateLeavesNoWindow) {
    ProbeWindow w;
    w.refuseCreate = true;
    EXPECT_FALSE(w.createHidden(L"probe refused"));
    EXPECT_EQ(w.hwnd(), nullptr);
    // Searching by class and title shows that the refused window was destroyed, not just dropped
    // from the object.
    EXPECT_EQ(FindWindowW(L"ZivraTestProbeWindow", L"probe refused"), nullptr);
}

TEST(WindowTest, MessagesReachTheirHandlers) {
    ProbeWindow w;
    ASSERT_TRUE(w.createHidden(L"probe dispatch"));
    HWND h = w.hwnd();

    // SendMessageW to a window of the calling thread calls the window procedure directly, so each
    // field is set by the time it returns.
    SendMessageW(h, WM_TIMER, 7, 0);
    EXPECT_EQ(w.timer, 7u);

    // WM_SIZE carries the width in the low word of lParam and the height in the high word.
    SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 480);

    RECT suggested{10, 20, 1510, 1020};
    // The two words of wParam are the new x and y DPI, and lParam points at the suggested window
    // rect.
    SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(w.dpiChangedTo, 120u);
    EXPECT_TRUE(EqualRect(&w.suggested, &suggested));

    // Anything else goes to the generic handler, whose result is returned to the sender.
    EXPECT_EQ(SendMessageW(h, kProbeMessage, 42, 0), kProbeResult);
    EXPECT_EQ(w.probes, 1);
    EXPECT_EQ(w.probeWParam, 42u);
}

TEST(WindowTest, EachWindowGetsOnlyItsOwnMessages) {
    ProbeWindow a;
    ProbeWindow b;
    ASSERT_TRUE(a.createHidden(L"probe a"));
    ASSERT_TRUE(b.createHidden(L"probe b"));
    // b gets two probes, so b.probes is 2 and its last wParam is 3, while a sees only its own
    // single probe.
    SendMessageW(b.hwnd(), kProbeMessage, 2, 0);
    SendMessageW(b.hwnd(), kProbeMessage, 3, 0);
    SendMessageW(a.hwnd(), kProbeMessage, 1, 0);
    EXPECT_EQ(a.probes, 1);
    EXPECT_EQ(a.probeWParam, 1u);
    EXPECT_EQ(b.probes, 2);
    EXPECT_EQ(b.probeWParam, 3u);
}

TEST(WindowTest, PaintGetsADcAndValidatesTheWindow) {
    ProbeWindow w;
    ASSERT_TRUE(w.createHidden(L"probe paint"));
    // A hidden window is not painted; SW_SHOWNOACTIVATE shows it without taking focus from the
    // test runner.
    ShowWindow(w.hwnd(), SW_SHOWNOACTIVATE);
    // RDW_UPDATENOW sends WM_PAINT before RedrawWindow returns, so the counters can be checked
    // right after.
    RedrawWindow(w.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_GE(w.paints, 1);
    EXPECT_TRUE(w.paintHadDc);
    // EndPaint ran: nothing is left to paint, so WM_PAINT does not come back forever.
    EXPECT_FALSE(GetUpdateRect(w.hwnd(), nullptr, FALSE));
}

TEST(WindowTest, CloseDestroysTheWindowByDefault) {
    ProbeWindow w;
    ASSERT_TRUE(w.createHidden(L"probe close"));
    HWND h = w.hwnd();
    // WM_CLOSE gets the default handling, which destroys the window; the object then forgets its
    // HWND and onDestroy runs once.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(w.hwnd(), nullptr);
    EXPECT_EQ(w.destroys, 1);
}

TEST(WindowTest, DestroyingTheObjectDestroysItsWindow) {
    auto w = std::make_unique<ProbeWindow>();
    ASSERT_TRUE(w->createHidden(L"probe owner"));
    HWND h = w->hwnd();
    // The destructor must destroy the HWND the object still owns.
    w.reset();
    EXPECT_FALSE(IsWindow(h));
}

TEST(WindowTest, CenterWindowCentresATopLevelWindowInTheWorkArea) {
    ProbeWindow w;
    ASSERT_TRUE(w.createHidden(L"probe centre", {0, 0, 400, 300}));
    w.CenterWindow();

    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w.hwnd(), MONITOR_DEFAULTTONEAREST), &mi));
    RECT r{};
    GetWindowRect(w.hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
    // Halving an odd width or height in integers can land one pixel off, hence the tolerance of 1.
    EXPECT_NEAR((r.left + r.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
}

TEST(WindowTest, CenterWindowCentresAChildInItsParentsClientArea) {
    ProbeWindow parent;
    // The 500 by 400 size includes the frame, so the client area is smaller and the expected spot
    // is computed from GetClientRect.
    ASSERT_TRUE(parent.createHidden(L"probe parent", {0, 0, 500, 400}));
    ProbeWindow child;
    ASSERT_TRUE(child.create(L"probe child", WS_CHILD, {0, 0, 100, 50}, parent.hwnd()));
    child.CenterWindow();

    RECT client{};
    GetClientRect(parent.hwnd(), &client);
    RECT r{};
    GetWindowRect(child.hwnd(), &r);
    // Treats the RECT as its two corner POINTs and maps them from screen coordinates to the
    // parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, parent.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, (client.right - 100) / 2);
    EXPECT_EQ(r.top, (client.bottom - 50) / 2);
}

TEST(WindowTest, CenterWindowKeepsAnOversizedWindowsTopLeftOnScreen) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi));
    const LONG workW = mi.rcWork.right - mi.rcWork.left;
    const LONG workH = mi.rcWork.bottom - mi.rcWork.top;

    ProbeWindow w;
    // The window is 200 pixels wider and 100 taller than the primary work area, so centring alone
    // would put its top-left corner 100 pixels left of the work area and 50 above it.
    ASSERT_TRUE(w.createHidden(L"probe oversized",
                               {mi.rcWork.left, mi.rcWork.top, mi.rcWork.left + workW + 200,
                                mi.rcWork.top + workH + 100}));
    w.CenterWindow();
    RECT r{};
    GetWindowRect(w.hwnd(), &r);
    // The top-left corner is expected to be clamped to the work area's corner.
    EXPECT_EQ(r.left, mi.rcWork.left);
    EXPECT_EQ(r.top, mi.rcWork.top);
}

}  // namespace
}  // namespace zivra
