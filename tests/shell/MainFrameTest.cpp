// Runs on the test's main thread, which owns the frame and its message queue.
#include "shell/MainFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zivra {
namespace {

constexpr COLORREF kBackground = RGB(10, 13, 16);

// Takes a WM_QUIT waiting in this thread's queue; its exit code, or -1 when there is none.
int takeQuitCode() {
    MSG msg{};
    if (!PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return -1;
    return static_cast<int>(msg.wParam);
}

UINT dpiOf(HWND hwnd) {
    const UINT dpi = GetDpiForWindow(hwnd);
    return dpi ? dpi : 96;
}

// The system keeps top-level windows no larger than about the screen, so size checks need a
// screen that holds the size (the test display is 1920 x 1080).
bool screenHolds(LONG width, LONG height) {
    return GetSystemMetrics(SM_CXSCREEN) >= width && GetSystemMetrics(SM_CYSCREEN) >= height;
}

class MainFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = std::make_unique<MainFrame>();
        ASSERT_TRUE(frame->create());
    }
    void TearDown() override {
        frame.reset();
        // Destroying the frame ends "the application": leave no WM_QUIT to the next test.
        while (takeQuitCode() != -1) {
        }
    }

    std::unique_ptr<MainFrame> frame;
};

TEST_F(MainFrameTest, IsATopLevelOverlappedWindowTitledWithTheVersion) {
    HWND h = frame->hwnd();
    wchar_t title[64] = {};
    GetWindowTextW(h, title, 64);
    EXPECT_STREQ(title, L"Zivra 2026.11.03.01");

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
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
    EXPECT_NEAR((r.left + r.right) / 2, (mi.rcWork.left + mi.rcWork.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2, 1);
}

TEST_F(MainFrameTest, EraseBackgroundFillsTheWholeClientAreaInTheBackgroundColour) {
    HWND h = frame->hwnd();
    RECT client{};
    GetClientRect(h, &client);
    ASSERT_GT(client.right, 20);
    ASSERT_GT(client.bottom, 20);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, client.right, client.bottom};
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

    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(MainFrameTest, DpiChangeTakesTheSuggestedRectangle) {
    HWND h = frame->hwnd();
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

TEST_F(MainFrameTest, ClosingDestroysTheWindowAndEndsTheLoopWithExitCodeZero) {
    HWND h = frame->hwnd();
    ASSERT_EQ(takeQuitCode(), -1);
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(frame->hwnd(), nullptr);
    EXPECT_EQ(takeQuitCode(), 0);
}

}  // namespace
}  // namespace zivra
