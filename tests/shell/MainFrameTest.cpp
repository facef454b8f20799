// Runs on the test's main thread, which owns the frame and its message queue.
#include "shell/MainFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "MessagePump.h"
#include "ShellFakes.h"
#include "link/MessageCodec.h"
#include "shell/MemorySettingsStore.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;

// The colour that the frame's erase handler must paint, compared pixel for pixel in the erase
// test.
constexpr COLORREF kBackground = RGB(10, 13, 16);

// Takes a WM_QUIT waiting in this thread's queue; its exit code, or -1 when there is none.
int takeQuitCode() {
    MSG msg{};
    // Using WM_QUIT as both filter bounds removes only a quit message and leaves every other
    // queued message in place.
    if (!PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return -1;
    return static_cast<int>(msg.wParam);
}

// Returns the DPI of the window, or 96 (100 % scale) when GetDpiForWindow returns 0, as it does
// for an invalid handle. Each expected size below is MulDiv(v, dpi, 96); for example, 48 becomes
// 72 at 144 DPI.
UINT dpiOf(HWND hwnd) {
    const UINT dpi = GetDpiForWindow(hwnd);
    return dpi ? dpi : 96;
}

// The system keeps top-level windows no larger than about the screen, so size checks need a
// screen that holds the size (the test display is 1920 x 1080).
bool screenHolds(LONG width, LONG height) {
    return GetSystemMetrics(SM_CXSCREEN) >= width && GetSystemMetrics(SM_CYSCREEN) >= height;
}

// Each test gets a fresh frame wired to in-memory settings, fake ports and a fake session factory.
// The fakes are members so that tests can plug ports and inspect the sessions created.
class MainFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainFrame::Dependencies deps;
        deps.settings = &store;
        deps.ports = &ports;
        deps.sessions = &sessions;
        frame = std::make_unique<MainFrame>(deps);
        // An ASSERT in SetUp ends the test before its body runs if the window cannot be created.
        ASSERT_TRUE(frame->create());
    }
    void TearDown() override {
        frame.reset();
        // Destroying the frame ends "the application": leave no WM_QUIT to the next test.
        while (takeQuitCode() != -1) {
        }
    }

    HWND child(int id) const { return GetDlgItem(frame->hwnd(), id); }
    RECT childRect(int id) const {
        RECT r{};
        GetWindowRect(child(id), &r);
        // Treats the RECT as its two corner POINTs and maps them from screen to frame client
        // coordinates, so layout checks compare directly with GetClientRect values.
        MapWindowPoints(nullptr, frame->hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // Hands a synthetic key press straight to PreTranslateMessage, bypassing the queue. The result
    // says whether the frame consumed the key.
    bool keyDown(UINT key, bool repeat = false) {
        MSG msg{};
        msg.hwnd = frame->hwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        // Bit 30 of lParam is the previous-key-state flag, which the system sets on auto-repeated
        // WM_KEYDOWN messages.
        msg.lParam = repeat ? (1 << 30) : 0;
        return frame->PreTranslateMessage(msg);
    }

    MemorySettingsStore store;
    test::FakePorts ports;
    test::FakeSessionFactory sessions;
    std::unique_ptr<MainFrame> frame;
};

TEST_F(MainFrameTest, IsATopLevelOverlappedWindowTitledWithTheVersion) {
    HWND h = frame->hwnd();
    wchar_t title[64] = {};
    GetWindowTextW(h, title, 64);
    EXPECT_STREQ(title, L"Zivra 2026.11.03.01");

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
    // Masking with WS_OVERLAPPEDWINDOW requires every one of its caption, frame and
    // minimise/maximise bits, whatever else the style holds.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_TRUE(style & WS_CLIPCHILDREN);
    EXPECT_FALSE(style & WS_CHILD);
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_EQ(GetMenu(h), nullptr);
    // Shown by the application once it is placed.
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(MainFrameTest, Is1200By800DeviceIndependentPixelsCentredOnTheDesktop) {
    HWND h = frame->hwnd();
    const UINT dpi = dpiOf(h);
    if (!screenHolds(MulDiv(1200, dpi, 96), MulDiv(800, dpi, 96))) {
        GTEST_SKIP() << "screen smaller than the initial window";
    }
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, MulDiv(1200, dpi, 96));
    EXPECT_EQ(r.bottom - r.top, MulDiv(800, dpi, 96));

    frame->CenterWindow();
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi));
    GetWindowRect(h, &r);
    // Halving an odd width in integers can be off by one pixel, hence the tolerance of 1.
    EXPECT_NEAR((r.left + r.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
}

TEST_F(MainFrameTest, ChildWindowsInTheirPlaces) {
    struct Case {
        int id;
        const wchar_t* className;
        bool visible;
    };
    const Case cases[] = {{1003, L"TopBarView", true},     {1002, L"LeftPanel", true},
                          {2001, L"WaveformView", true},   {1004, L"FwUpdatePanel", false},
                          {1006, L"SettingsPanel", false}, {1005, L"MeasureBar", true}};
    for (const Case& c : cases) {
        HWND h = child(c.id);
        ASSERT_NE(h, nullptr) << c.id;
        wchar_t name[64] = {};
        GetClassNameW(h, name, 64);
        EXPECT_STREQ(name, c.className);
        GetWindowTextW(h, name, 64);
        // Only the panels marked false start hidden; all six must exist under their control IDs.
        EXPECT_STREQ(name, c.className) << "the class name is the window text";
        EXPECT_EQ((GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0, c.visible) << c.id;
    }
    RECT client{};
    GetClientRect(frame->hwnd(), &client);
    const UINT dpi = dpiOf(frame->hwnd());
    const auto s = [dpi](int v) { return MulDiv(v, dpi, 96); };
    const RECT top = childRect(1003);
    // The layout in DIPs: a top bar 48 tall across the full width, a left panel ending at 300, a 6
    // DIP gap, then the waveform from 306. At 144 DPI the waveform starts at x = 459.
    EXPECT_EQ(top.bottom, s(48));
    EXPECT_EQ(top.right, client.right);
    const RECT bar = childRect(1005);
    // The measure bar is 64 DIPs tall and ends 26 DIPs above the client bottom; the waveform
    // reaches down to its top.
    EXPECT_EQ(bar.bottom, client.bottom - s(26));
    EXPECT_EQ(bar.top, client.bottom - s(26) - s(64));
    const RECT left = childRect(1002);
    EXPECT_EQ(left.right, s(300));
    const RECT wave = childRect(2001);
    EXPECT_EQ(wave.left, s(306));
    EXPECT_EQ(wave.top, s(48)) << "no tab strip without tabs";
    EXPECT_EQ(wave.bottom, bar.top);
}

TEST_F(MainFrameTest, EraseBackgroundFillsTheWholeClientAreaInTheBackgroundColour) {
    HWND h = frame->hwnd();
    RECT client{};
    GetClientRect(h, &client);
    ASSERT_GT(client.right, 20);
    ASSERT_GT(client.bottom, 20);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made compatible with the screen DC, not the memory DC, whose initial bitmap is
    // monochrome, so colours can be read back.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, client.right, client.bottom};
    // Prefilling with white makes an erase handler that paints nothing fail the pixel checks.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    EXPECT_NE(SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0)
        << "WM_ERASEBKGND must report the background as erased";
    const POINT points[] = {{0, 0},
                            {client.right - 1, 0},
                            {0, client.bottom - 1},
                            {client.right - 1, client.bottom - 1},
                            {client.right / 2, client.bottom / 2}};
    for (const POINT& p : points) {
        EXPECT_EQ(GetPixel(dc, p.x, p.y), kBackground) << "pixel " << p.x << "," << p.y;
    }

    // Our bitmap is swapped back out before it is deleted, because a bitmap still selected into a
    // DC should not be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(MainFrameTest, MinimumTrackingSizeIs900By640) {
    MINMAXINFO info{};
    SendMessageW(frame->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const UINT dpi = dpiOf(frame->hwnd());
    // At 120 DPI the expected minimum is 1125 x 800 pixels (900 * 120 / 96 by 640 * 120 / 96).
    EXPECT_EQ(info.ptMinTrackSize.x, MulDiv(900, dpi, 96));
    EXPECT_EQ(info.ptMinTrackSize.y, MulDiv(640, dpi, 96));
}

TEST_F(MainFrameTest, DpiChangeTakesTheSuggestedRectangle) {
    HWND h = frame->hwnd();
    // The suggested rectangle is 1500 x 1000, which is 1200 x 800 scaled to the 120 DPI passed in
    // both words of wParam.
    RECT suggested{40, 30, 40 + 1500, 30 + 1000};
    if (!screenHolds(suggested.right, suggested.bottom)) {
        GTEST_SKIP() << "screen smaller than the suggested rectangle";
    }
    SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_TRUE(EqualRect(&r, &suggested))
        << "window at " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
}

TEST_F(MainFrameTest, AnIdentifiedProbeIsListedAndF5OpensItsTab) {
    // Plugged in after start-up: the device-change notification brings the refresh.
    ports.plug(L"USB\\VID_0483&PID_5740\\1", L"COM5");
    // 0x8000 and 0x8004 are the device-arrival and removal-complete codes; the frame must turn
    // both into a single deferred port refresh.
    SendMessageW(frame->hwnd(), WM_DEVICECHANGE, 0x8000, 0);
    SendMessageW(frame->hwnd(), WM_DEVICECHANGE, 0x8004, 0);
    // Read after both notifications: the refresh runs during the pump below, so the count grows by
    // exactly one.
    const int before = ports.enumerations;
    ASSERT_TRUE(test::pumpUntil([&] { return sessions.latest(L"USB\\VID_0483&PID_5740\\1"); }));
    EXPECT_EQ(ports.enumerations, before + 1) << "two notifications, one refresh";
    // Held here: once its tab closes, the instrument gets a new probe and the factory forgets
    // this session.
    const auto held = sessions.made.at(L"USB\\VID_0483&PID_5740\\1");
    test::FakeSession& s = *held;
    EXPECT_EQ(s.startCalls, 1);

    // Its state change arrives as a posted message from the session's worker.
    s.makeReady(4711);
    // The session reports Ready as device 4711; its state message is then pumped until the list
    // shows that one instrument.
    s.onState();
    ASSERT_TRUE(test::pumpUntil([&] { return frame->devices().deviceList().size() == 1; }));
    EXPECT_EQ(frame->devices().deviceList()[0].name, L"Scope · ID 4711");

    EXPECT_TRUE(keyDown(VK_F5));
    ASSERT_EQ(frame->devices().tabs().size(), 1u);
    EXPECT_EQ(frame->devices().tabs().currentId(), 1);
    // The tab strip appears above the waveform view.
    const UINT dpi = dpiOf(frame->hwnd());
    // The tab strip is 32 DIPs tall and moves the waveform's top from 48 to 80 DIPs, or 120 pixels
    // at 144 DPI.
    EXPECT_EQ(childRect(2001).top, MulDiv(48 + 32, dpi, 96));

    // Space pauses; held down it does nothing more.
    s.sent.clear();
    EXPECT_TRUE(keyDown(VK_SPACE));
    // An auto-repeated Space is not consumed and sends nothing, so exactly one run-state command
    // is recorded.
    EXPECT_FALSE(keyDown(VK_SPACE, true));
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::RunState, 1, -1)}));
    EXPECT_FALSE(keyDown('A'));

    // Data for the tab is counted; for a tab that does not exist it is ignored.
    s.onData();
    // wParam 99 names no tab, so only the real tab's counter may reach one.
    PostMessageW(frame->hwnd(), static_cast<UINT>(AppMessage::SessionData), 99, 0);
    ASSERT_TRUE(test::pumpUntil([&] { return frame->devices().tabs().at(0).frameCounter == 1; }));

    // F5 again closes it; the session is stopped.
    EXPECT_TRUE(keyDown(VK_F5));
    EXPECT_TRUE(frame->devices().tabs().empty());
    // The second F5 closes the tab at once; its session is stopped once and the waveform returns
    // to the top bar's edge.
    EXPECT_EQ(s.stopCalls, 1);
    EXPECT_EQ(childRect(2001).top, MulDiv(48, dpi, 96));
}

TEST_F(MainFrameTest, ClosingStopsEverySessionAndEndsTheLoopWithExitCodeZero) {
    ports.plug(L"A", L"COM5");
    SendMessageW(frame->hwnd(), WM_DEVICECHANGE, 0x8000, 0);
    ASSERT_TRUE(test::pumpUntil([&] { return sessions.latest(L"A"); }));
    auto probe = sessions.made.at(L"A");
    HWND h = frame->hwnd();
    // No quit may be pending yet, so the exit code read after WM_CLOSE can only come from this
    // close.
    ASSERT_EQ(takeQuitCode(), -1);
    // A same-thread SendMessageW returns after the handler has run, so destruction, the cleared
    // handle and the quit message can all be checked immediately.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(frame->hwnd(), nullptr);
    EXPECT_EQ(takeQuitCode(), 0);
    EXPECT_EQ(probe->stopCalls, 1);
    EXPECT_EQ(probe->waitCalls, 1);
}

}  // namespace
}  // namespace zivra
