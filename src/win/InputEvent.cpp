// Runs on the user-interface thread only.
#include "win/InputEvent.h"

#include <windowsx.h>

namespace zivra {

int dipFromPixels(int pixels, UINT dpi) {
    // MulDiv rounds to the nearest whole number, so at 144 DPI 150 pixels give 150 * 96 / 144 =
    // 100 and 151 give 100.67, so 101; a DPI of 0 is replaced by 96 before it can become the
    // divisor.
    return MulDiv(pixels, 96, static_cast<int>(dpi ? dpi : 96));
}

MouseEvent mouseEventFrom(HWND hwnd, UINT dpi, WPARAM wParam, LPARAM lParam, bool isScreenPoint) {
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (isScreenPoint)
        ScreenToClient(hwnd, &point);
    MouseEvent e;
    e.x = point.x;
    e.y = point.y;
    e.dipX = dipFromPixels(point.x, dpi);
    e.dipY = dipFromPixels(point.y, dpi);
    // GET_KEYSTATE_WPARAM keeps only the low word; the wheel turn in the high word is left for the
    // caller to read.
    e.keys = GET_KEYSTATE_WPARAM(wParam);
    return e;
}

KeyEvent keyEventFrom(WPARAM wParam, LPARAM lParam) {
    KeyEvent e;
    e.code = static_cast<UINT>(wParam);
    e.repeat = (lParam & (1L << 30)) != 0;
    e.repeatCount = static_cast<UINT>(lParam & 0xFFFF);
    return e;
}

}  // namespace zivra
