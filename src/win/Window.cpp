// Runs on the user-interface thread only.
#include "win/Window.h"

#include <windowsx.h>

#include <algorithm>

namespace zivra {
namespace {

HINSTANCE moduleInstance() {
    return GetModuleHandleW(nullptr);
}

// Moves rect (same size) so that it lies inside area where it fits.
RECT keepInside(RECT rect, const RECT& area) {
    // Worked example: in an area 0..1920 wide, a rect 300 wide at left 1800 gets min(1800, 1620) =
    // 1620. A rect wider than the area gets the max, so it starts at area.left and overhangs on
    // the right.
    const LONG w = rect.right - rect.left;
    const LONG h = rect.bottom - rect.top;
    rect.left = std::max(area.left, std::min(rect.left, area.right - w));
    rect.top = std::max(area.top, std::min(rect.top, area.bottom - h));
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    return rect;
}

}  // namespace

Window::~Window() {
    if (m_hwnd) {
        // Detach first: the derived part of this object is gone, so the remaining messages of
        // the destruction must not reach its handlers.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        // With the user data already cleared, WM_NCDESTROY no longer reaches this object, so
        // m_hwnd must be cleared here rather than by the window procedure.
        HWND hwnd = m_hwnd;
        m_hwnd = nullptr;
        DestroyWindow(hwnd);
    }
}

bool Window::registerClass(const WindowClass& wc) const {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class already registered under this name is reused as it stands; the style, cursor and
    // icon in wc then have no effect.
    if (GetClassInfoExW(moduleInstance(), wc.name, &existing))
        return true;

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = wc.style;
    // Every class registered here shares the one window procedure, which finds its object through
    // the user data.
    cls.lpfnWndProc = &Window::windowProc;
    cls.hInstance = moduleInstance();
    cls.hCursor = wc.cursor ? wc.cursor : LoadCursorW(nullptr, IDC_ARROW);
    cls.hIcon = wc.icon;
    cls.hbrBackground = nullptr;  // every window paints its own background
    cls.lpszClassName = wc.name;
    return RegisterClassExW(&cls) != 0;
}

bool Window::create(const std::wstring& title, DWORD style, const RECT& rect, HWND parent,
                    DWORD exStyle, HMENU menuOrId) {
    if (m_hwnd)
        return false;
    // windowClass() is virtual and is called only after construction, so the derived class's
    // override chooses the name.
    const WindowClass wc = windowClass();
    if (!registerClass(wc))
        return false;
    // WM_NCCREATE stores this object in the window; a refused WM_CREATE destroys the window
    // again, and WM_NCDESTROY clears m_hwnd, so a failure leaves this object without a window.
    HWND hwnd = CreateWindowExW(exStyle, wc.name, title.c_str(), style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, menuOrId,
                                moduleInstance(), this);
    return hwnd != nullptr;
}

void Window::destroy() {
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

UINT Window::dpi() const {
    const UINT value = m_hwnd ? GetDpiForWindow(m_hwnd) : 0;
    // GetDpiForWindow returns 0 for an invalid handle, which also falls back to 96.
    return value ? value : 96;
}

int Window::scaleForDpi(int value, UINT dpi) {
    // Worked example: 16 device-independent pixels are 16 * 144 / 96 = 24 pixels at 144 DPI and 20
    // at 120 DPI.
    return MulDiv(value, static_cast<int>(dpi ? dpi : 96), 96);
}

void Window::CenterWindow(HWND alternateOwner) {
    if (!m_hwnd)
        return;
    RECT rect{};
    GetWindowRect(m_hwnd, &rect);
    const LONG w = rect.right - rect.left;
    const LONG h = rect.bottom - rect.top;

    const bool child = (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_CHILD) != 0;
    if (child) {
        HWND parent = GetParent(m_hwnd);
        RECT client{};
        GetClientRect(parent, &client);
        // A child is positioned in its parent's client coordinates, whose origin is (0, 0); a
        // child larger than the client area gets a negative offset.
        const LONG x = (client.right - w) / 2;
        const LONG y = (client.bottom - h) / 2;
        SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }

    HWND owner = alternateOwner ? alternateOwner : GetWindow(m_hwnd, GW_OWNER);
    // A hidden or minimised owner counts as no owner, and the window is centred in the work area
    // of its own monitor instead.
    const bool overOwner = owner && IsWindowVisible(owner) && !IsIconic(owner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // MONITOR_DEFAULTTONEAREST always yields a monitor, even for a window that lies entirely off
    // screen.
    GetMonitorInfoW(MonitorFromWindow(overOwner ? owner : m_hwnd, MONITOR_DEFAULTTONEAREST),
                    &monitor);
    RECT around = monitor.rcWork;
    if (overOwner)
        GetWindowRect(owner, &around);

    RECT target{};
    target.left = around.left + ((around.right - around.left) - w) / 2;
    target.top = around.top + ((around.bottom - around.top) - h) / 2;
    target.right = target.left + w;
    target.bottom = target.top + h;
    // When centring over an owner near a screen edge, the clamp to the owner's monitor work area
    // pulls the window fully back onto that monitor.
    target = keepInside(target, monitor.rcWork);
    SetWindowPos(m_hwnd, nullptr, target.left, target.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::invalidate() {
    // FALSE leaves the background unmarked, so BeginPaint does not send WM_ERASEBKGND for this
    // invalidation.
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, FALSE);
}

void Window::invalidate(const RECT& rect) {
    if (m_hwnd)
        InvalidateRect(m_hwnd, &rect, FALSE);
}

bool Window::setTimer(UINT_PTR id, UINT periodMs) {
    return m_hwnd && SetTimer(m_hwnd, id, periodMs, nullptr) != 0;
}

void Window::killTimer(UINT_PTR id) {
    if (m_hwnd)
        KillTimer(m_hwnd, id);
}

void Window::captureMouse() {
    if (m_hwnd)
        SetCapture(m_hwnd);
}

void Window::releaseMouse() {
    // ReleaseCapture releases whichever window of this thread holds the capture, so the check
    // keeps another window's drag alive.
    if (hasMouseCapture())
        ReleaseCapture();
}

bool Window::hasMouseCapture() const {
    return m_hwnd && GetCapture() == m_hwnd;
}

void Window::trackMouseLeave() {
    if (!m_hwnd || m_trackingLeave)
        return;
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hwnd;
    // The flag is set only when TrackMouseEvent succeeds, so after a failure the next move tries
    // again; WM_MOUSELEAVE and WM_NCDESTROY clear it.
    m_trackingLeave = TrackMouseEvent(&tme) != FALSE;
}

bool Window::PreTranslateMessage(MSG&) {
    return false;
}

bool Window::onCreate(const CREATESTRUCTW&) {
    return true;
}

void Window::onPaint(HDC, const PAINTSTRUCT&) {}

void Window::onSize(UINT, int, int) {}

void Window::onClose() {
    destroy();
}

void Window::onDpiChanged(UINT, const RECT&) {}

void Window::onTimer(UINT_PTR) {}

bool Window::onDoubleClick(const MouseEvent& e) {
    // e already carries the button, so a handler of presses also sees the second press of a double
    // click.
    return onMouseDown(e);
}

LRESULT Window::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return defaultProc(msg, wParam, lParam);
}

LRESULT CALLBACK Window::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    // noexcept: an exception must not unwind through the system's frames; it ends the process.
    Window* self = nullptr;
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // lpCreateParams is the pointer passed by create(); a window of this class created without
        // one gets null and is handled by DefWindowProcW for its whole life.
        self = static_cast<Window*>(cs->lpCreateParams);
        if (self) {
            self->m_hwnd = hwnd;
            // The pointer is stored before any later message, so WM_NCCALCSIZE and WM_CREATE
            // already reach the object.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Messages before WM_NCCREATE (WM_GETMINMAXINFO) and after a detach have no object.
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);

    if (msg == WM_NCDESTROY) {
        // Clearing the user data sends any later message to DefWindowProcW, and resetting the
        // tracking flag lets a new create() track the mouse again.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->m_hwnd = nullptr;
        self->m_trackingLeave = false;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->dispatch(msg, wParam, lParam);
}

LRESULT Window::dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            // Returning -1 makes the system destroy the window, so CreateWindowExW returns null
            // and create() reports failure.
            return onCreate(*reinterpret_cast<const CREATESTRUCTW*>(lParam)) ? 0 : -1;
        case WM_DESTROY:
            onDestroy();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(m_hwnd, &ps);
            // BeginPaint can return null, and EndPaint is then skipped because there is nothing to
            // end.
            if (dc) {
                onPaint(dc, ps);
                EndPaint(m_hwnd, &ps);
            }
            return 0;
        }
        case WM_SIZE:
            // LOWORD and HIWORD are unsigned, and a client width or height is never negative.
            onSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CLOSE:
            onClose();
            return 0;
        case WM_DPICHANGED:
            // The high word of wParam is the Y DPI, which the system sends equal to the X DPI in
            // the low word.
            onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_DPICHANGED_AFTERPARENT:
            // This message carries no DPI, so the window's current value is read.
            onDpiChangedAfterParent(dpi());
            return 0;
        case WM_TIMER:
            onTimer(static_cast<UINT_PTR>(wParam));
            return 0;
        default:
            return dispatchInput(msg, wParam, lParam);
    }
}

bool Window::dispatchButton(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Three messages per button from WM_LBUTTONDOWN on: down, up, double click; left, right,
    // middle.
    constexpr MouseButton kButtons[] = {MouseButton::left, MouseButton::right, MouseButton::middle};
    // Worked example: WM_RBUTTONUP is WM_LBUTTONDOWN + 4, so the offset is 4, 4 / 3 = 1 picks
    // right, and 4 % 3 = 1 calls onMouseUp.
    const UINT offset = msg - WM_LBUTTONDOWN;
    MouseEvent e = mouseEventFrom(m_hwnd, dpi(), wParam, lParam, false);
    e.button = kButtons[offset / 3];
    switch (offset % 3) {
        case 0:
            return onMouseDown(e);
        case 1:
            return onMouseUp(e);
        default:
            return onDoubleClick(e);
    }
}

LRESULT Window::dispatchInput(UINT msg, WPARAM wParam, LPARAM lParam) {
    static_assert(WM_MBUTTONDBLCLK - WM_LBUTTONDOWN == 8,
                  "three messages for each of three buttons");
    // The range test bounds the offset to 0..8, so offset / 3 always indexes one of the three
    // buttons.
    if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK)
        return dispatchButton(msg, wParam, lParam) ? 0 : onMessage(msg, wParam, lParam);
    bool handled = false;
    switch (msg) {
        case WM_MOUSEMOVE:
            handled = onMouseMove(mouseEventFrom(m_hwnd, dpi(), wParam, lParam, false));
            break;
        case WM_MOUSEWHEEL: {
            // The wheel message carries screen coordinates, hence true, and the event arrives in
            // client coordinates like every other mouse event.
            MouseEvent e = mouseEventFrom(m_hwnd, dpi(), wParam, lParam, true);
            e.wheelDelta = GET_WHEEL_DELTA_WPARAM(wParam);
            handled = onMouseWheel(e);
            break;
        }
        case WM_MOUSELEAVE:
            // The flag is cleared before the handler runs, so the handler may call
            // trackMouseLeave() again and be tracked anew.
            m_trackingLeave = false;
            onMouseLeave();
            return 0;
        case WM_CAPTURECHANGED:
            // Capture loss is only reported, and the message is never passed on.
            onCaptureChanged(reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_SETCURSOR:
            // Only for the pointer over this window itself; a child's query passes through
            // here first and is left to the default (which asks the child).
            if (reinterpret_cast<HWND>(wParam) == m_hwnd) {
                POINT screen{};
                GetCursorPos(&screen);
                const MouseEvent e =
                    mouseEventFrom(m_hwnd, dpi(), 0, MAKELPARAM(screen.x, screen.y), true);
                if (onSetCursor(LOWORD(lParam), e))
                    return TRUE;
            }
            break;
        case WM_ERASEBKGND:
            // Declining passes the message on to onMessage, and by default to DefWindowProcW.
            if (onEraseBackground(reinterpret_cast<HDC>(wParam)))
                return TRUE;
            break;
        case WM_KEYDOWN:
            handled = onKeyDown(keyEventFrom(wParam, lParam));
            break;
        case WM_CHAR:
            handled = onChar(keyEventFrom(wParam, lParam));
            break;
        default:
            break;
    }
    // A handled input message returns 0, which is what the system expects for each of these
    // messages.
    return handled ? 0 : onMessage(msg, wParam, lParam);
}

}  // namespace zivra
