// Runs on the user-interface thread only.
#include "shell/MainFrame.h"

#include <dwmapi.h>

#include "app/AppVersion.h"

namespace zivra {
namespace {

constexpr int kInitialWidth = 1200;  // device-independent pixels
constexpr int kInitialHeight = 800;
constexpr COLORREF kBackground = RGB(10, 13, 16);  // #0A0D10

// DWMWA_USE_IMMERSIVE_DARK_MODE; newer than the SDK headers of some toolchains.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

}  // namespace

MainFrame::~MainFrame() {
    destroy();
}

bool MainFrame::create() {
    const RECT initial{0, 0, kInitialWidth, kInitialHeight};
    if (!Window::create(appTitle(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, initial))
        return false;
    // The window's DPI is known only once it exists; bring the size to that DPI.
    SetWindowPos(hwnd(), nullptr, 0, 0, dpiScale(kInitialWidth), dpiScale(kInitialHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

Window::WindowClass MainFrame::windowClass() const {
    WindowClass wc;
    wc.name = L"ZivraMainFrame";
    return wc;
}

bool MainFrame::onCreate(const CREATESTRUCTW&) {
    // A dark title bar to match the client area. Systems without it (older Windows, Wine) keep
    // their light one, which is harmless, so the result is not checked.
    const BOOL dark = TRUE;
    DwmSetWindowAttribute(hwnd(), kDwmUseImmersiveDarkMode, &dark, sizeof dark);
    return true;
}

void MainFrame::onDestroy() {
    // The frame is the application: closing it ends the message loop with exit code 0.
    PostQuitMessage(0);
}

void MainFrame::onPaint(HDC dc, const PAINTSTRUCT& ps) {
    // The update region is not always erased first (InvalidateRect without erase), so paint
    // the background here as well.
    fillBackground(dc, ps.rcPaint);
}

void MainFrame::onDpiChanged(UINT, const RECT& suggested) {
    // Sizes are computed from dpiScale() where they are used, so taking the suggested rectangle
    // (which keeps the window's device-independent size) and repainting is all a change needs.
    SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd(), nullptr, TRUE);
}

LRESULT MainFrame::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) {
        // The class has no brush; filling here in the final colour keeps resizing free of
        // flashes of another colour.
        RECT client{};
        GetClientRect(hwnd(), &client);
        fillBackground(reinterpret_cast<HDC>(wParam), client);
        return TRUE;
    }
    return Window::onMessage(msg, wParam, lParam);
}

void MainFrame::fillBackground(HDC dc, const RECT& rect) {
    const COLORREF previous = SetDCBrushColor(dc, kBackground);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, previous);
}

}  // namespace zivra
