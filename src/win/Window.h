#pragma once
// Runs on the user-interface thread only.
//
// The window half of our own small application framework (see WinApp.h for why there is one).
// A Window owns at most one HWND. The object pointer travels in the create parameters, is stored
// in the window's user data on WM_NCCREATE and is read back by the one window procedure, which
// turns the messages this program uses into virtual calls. There is no table from handles to
// objects: the window itself carries its object.
//
// Destruction (the one rule, for Window and SubclassedControl alike): the object owns its window.
// - The window can go first (closed, destroy(), its parent destroyed): onDestroy runs while the
//   object is whole, and the object is left without a window (hwnd() is null).
// - Or it goes with the object: the destructor of this base detaches the object and then
//   destroys the window, so from then on no handler of a derived class runs, not even onDestroy.
// So whatever a window holds (brushes, surfaces, timers' state, captured mouse) is released by
// RAII members, onDestroy only reacts to the window going while the object lives, and no derived
// class needs destroy() in its destructor. Child windows held as members are destroyed before
// their parent's window; declare them after the members the parent's handlers read, so that the
// messages their destruction sends to the parent (WM_PARENTNOTIFY, focus moves) find those alive.

#include <windows.h>

#include <string>

#include "win/InputEvent.h"

namespace zivra {

class Window {
  public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Detaches and destroys a window that still exists (see the rule above).
    virtual ~Window();

    HWND hwnd() const { return m_hwnd; }

    // Registers the window class on first use and creates the window. False when this object
    // already has a window or creation failed (including onCreate refusing).
    bool create(const std::wstring& title, DWORD style, const RECT& rect, HWND parent = nullptr,
                DWORD exStyle = 0, HMENU menuOrId = nullptr);
    void destroy();

    // The window's DPI; 96 when there is no window or the system reports 0.
    UINT dpi() const;
    // A device-independent size in this window's pixels: MulDiv(value, dpi, 96).
    int dpiScale(int value) const { return scaleForDpi(value, dpi()); }
    static int scaleForDpi(int value, UINT dpi);

    // Repaints later without erasing the background first (the window paints all of it).
    void invalidate();
    void invalidate(const RECT& rect);

    // Periodic WM_TIMER with this id every periodMs; setting an id again restarts it. Timers end
    // with the window.
    bool setTimer(UINT_PTR id, UINT periodMs);
    void killTimer(UINT_PTR id);

    // Mouse capture for drags. releaseMouse() only releases a capture this window holds.
    void captureMouse();
    void releaseMouse();
    bool hasMouseCapture() const;

    // Asks for one WM_MOUSELEAVE when the pointer leaves the client area; calling it again
    // before that does nothing. Mouse-move handlers call it on every move.
    void trackMouseLeave();
    bool trackingMouseLeave() const { return m_trackingLeave; }

    // Centres a top-level window over its owner (or alternateOwner) when one is given and visible,
    // otherwise in the work area of its monitor, and keeps it inside that work area. A child
    // window is centred in its parent's client area.
    void CenterWindow(HWND alternateOwner = nullptr);

    // Called by the message loop before a message is dispatched; true when it was handled and
    // must not be translated or dispatched.
    virtual bool PreTranslateMessage(MSG& msg);

  protected:
    // The class a window type is created with. The name identifies the options: the first
    // window created under a name registers the class, later ones reuse it.
    struct WindowClass {
        const wchar_t* name = L"WinFrameworkWindow";
        UINT style = CS_DBLCLKS;
        HCURSOR cursor = nullptr;  // nullptr: the arrow
        HICON icon = nullptr;
    };
    virtual WindowClass windowClass() const { return {}; }

    // False makes WM_CREATE return -1, so creation fails.
    virtual bool onCreate(const CREATESTRUCTW& cs);
    // WM_DESTROY; the handle is still valid.
    virtual void onDestroy() {}
    // Between BeginPaint and EndPaint.
    virtual void onPaint(HDC dc, const PAINTSTRUCT& ps);
    virtual void onSize(UINT type, int width, int height);
    // The default destroys the window.
    virtual void onClose();
    // WM_DPICHANGED with the new DPI and the rectangle the system suggests.
    virtual void onDpiChanged(UINT dpi, const RECT& suggested);
    // WM_DPICHANGED_AFTERPARENT (a child's DPI followed its parent's) with the new DPI.
    virtual void onDpiChangedAfterParent(UINT /*dpi*/) {}
    virtual void onTimer(UINT_PTR id);

    // Input. Each returns true when it handled the message; false passes the message to
    // onMessage as if there were no handler (so DefWindowProcW forwards an unhandled wheel turn
    // to the parent). The defaults return false.
    virtual bool onMouseDown(const MouseEvent&) { return false; }
    virtual bool onMouseUp(const MouseEvent&) { return false; }
    // The second press of a double click (the class has CS_DBLCLKS). The default treats it as
    // a press, as if the class had no double clicks.
    virtual bool onDoubleClick(const MouseEvent& e);
    virtual bool onMouseMove(const MouseEvent&) { return false; }
    // The point is in client coordinates although the message carries screen coordinates.
    virtual bool onMouseWheel(const MouseEvent&) { return false; }
    // After trackMouseLeave(); tracking has ended when this runs.
    virtual void onMouseLeave() {}
    // This window lost the mouse capture to newOwner (null when simply released).
    virtual void onCaptureChanged(HWND /*newOwner*/) {}
    // WM_SETCURSOR for this window with the hit-test code and the pointer in client
    // coordinates. True when a cursor was set.
    virtual bool onSetCursor(UINT /*hitTest*/, const MouseEvent&) { return false; }
    // True when the background was painted (or is left to WM_PAINT on purpose).
    virtual bool onEraseBackground(HDC) { return false; }
    virtual bool onKeyDown(const KeyEvent&) { return false; }
    virtual bool onChar(const KeyEvent&) { return false; }

    // Every message without its own handler, and those their handler declined; the default is
    // DefWindowProcW.
    virtual LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(m_hwnd, msg, wParam, lParam);
    }

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT dispatchInput(UINT msg, WPARAM wParam, LPARAM lParam);
    bool dispatchButton(UINT msg, WPARAM wParam, LPARAM lParam);
    bool registerClass(const WindowClass& wc) const;

    HWND m_hwnd = nullptr;
    bool m_trackingLeave = false;
};

}  // namespace zivra
