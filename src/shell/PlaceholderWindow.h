#pragma once
// Runs on the user-interface thread only. Windows only.

#include <windows.h>

#include "win/Window.h"

namespace zivra {

// A plain child window standing where a panel of the main window will be: it has the panel's
// class name, control id and style, so the layout, the start-up order and the children's
// z-order already hold, and it paints the panel's background.
class PlaceholderWindow : public Window {
  public:
    PlaceholderWindow(const wchar_t* className, COLORREF background)
        : className_(className), background_(background) {}

    // Child of parent with an empty rectangle and the class name as its text.
    bool createChild(HWND parent, int controlId, DWORD style);

  protected:
    WindowClass windowClass() const override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    bool onEraseBackground(HDC dc) override;

  private:
    const wchar_t* className_;
    COLORREF background_;
};

}  // namespace zivra
