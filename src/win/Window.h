#pragma once
// Runs on the user-interface thread only.
//
// The window half of our own small application framework (see WinApp.h for why there is one).
// A Window owns at most one HWND. The object pointer travels in the create parameters, is stored
// in the window's user data on WM_NCCREATE and is read back by the one window procedure, which
// turns the messages this program uses into virtual calls. There is no table from handles to
// objects: the window itself carries its object.

#include <windows.h>

#include <string>

namespace zivra {

class Window {
  public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Destroys a window that still exists. Derived handlers are no longer reachable at that
    // point, so owners that need onDestroy call destroy() first.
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
    virtual void onTimer(UINT_PTR id);
    // Every message without its own handler; the default is DefWindowProcW.
    virtual LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(m_hwnd, msg, wParam, lParam);
    }

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    bool registerClass(const WindowClass& wc) const;

    HWND m_hwnd = nullptr;
};

}  // namespace zivra
