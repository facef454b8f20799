#pragma once
// Runs on the user-interface thread only.

#include <windows.h>

#include "win/Window.h"

namespace zivra {

// The program's only top-level window. So far it is the frame alone: its title, size and place,
// the dark background and title bar, DPI changes, and ending the message loop when it is closed.
// The child windows, timers and the controller role arrive with the components they serve.
class MainFrame : public Window {
  public:
    MainFrame() = default;
    // Destroys a window that still exists while this object can still handle WM_DESTROY.
    ~MainFrame() override;

    // Creates the window, not yet shown: "Zivra " and the version as title, overlapped and
    // clipping its children, 1200 x 800 device-independent pixels at 0,0.
    bool create();

  protected:
    WindowClass windowClass() const override;
    bool onCreate(const CREATESTRUCTW& cs) override;
    void onDestroy() override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    void onDpiChanged(UINT dpi, const RECT& suggested) override;
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    static void fillBackground(HDC dc, const RECT& rect);
};

}  // namespace zivra
