// Runs on the user-interface thread only.
#include "shell/PlaceholderWindow.h"

namespace zivra {

bool PlaceholderWindow::createChild(HWND parent, int controlId, DWORD style) {
    const RECT empty{0, 0, 0, 0};
    // The control id travels in the HMENU argument, as Win32 expects for child windows, and the
    // empty rectangle leaves position and size to the layout.
    return create(className_, style, empty, parent, 0,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)));
}

Window::WindowClass PlaceholderWindow::windowClass() const {
    WindowClass wc;
    wc.name = className_;
    return wc;
}

void PlaceholderWindow::onPaint(HDC dc, const PAINTSTRUCT& ps) {
    // Fills with the stock DC brush set to the panel colour, then restores the previous brush
    // colour so the device context is returned unchanged.
    const COLORREF previous = SetDCBrushColor(dc, background_);
    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, previous);
}

bool PlaceholderWindow::onEraseBackground(HDC) {
    return true;  // onPaint covers the whole update region
}

}  // namespace zivra
