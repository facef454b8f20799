#pragma once
// Runs on the user-interface thread only.
//
// The decoded arguments of the mouse and keyboard messages, so that handlers never unpack
// lParam by hand (LOWORD of a captured mouse left of the window is 65535, not -1).

#include <windows.h>

namespace zivra {

enum class MouseButton { none, left, right, middle };

struct MouseEvent {
    // Client coordinates in pixels. Signed: while the mouse is captured they can lie left of or
    // above the client area.
    int x = 0;
    int y = 0;
    // The same point in device-independent pixels (1/96 inch): MulDiv(x, 96, dpi).
    int dipX = 0;
    int dipY = 0;
    // The button that went down or up; none for moves, wheel turns and cursor queries.
    MouseButton button = MouseButton::none;
    // MK_* flags of the buttons and modifier keys held when the message was sent.
    UINT keys = 0;
    // Wheel turn in WHEEL_DELTA units (120 a notch), positive away from the user; 0 otherwise.
    int wheelDelta = 0;

    bool shift() const { return (keys & MK_SHIFT) != 0; }
    bool control() const { return (keys & MK_CONTROL) != 0; }
};

struct KeyEvent {
    // The virtual-key code for key messages, the UTF-16 code unit for character messages.
    UINT code = 0;
    // The key was already down before this message (an auto-repeat; lParam bit 30).
    bool repeat = false;
    // How many key strokes this one message stands for (lParam bits 0-15).
    UINT repeatCount = 1;
};

// Pixels to device-independent pixels with Win32 MulDiv rounding; a DPI of 0 counts as 96.
int dipFromPixels(int pixels, UINT dpi);

// The client point of a mouse message at the given DPI. lParam holds client coordinates for
// button and move messages and screen coordinates for the wheel (isScreenPoint), which are
// converted with the window's position.
MouseEvent mouseEventFrom(HWND hwnd, UINT dpi, WPARAM wParam, LPARAM lParam, bool isScreenPoint);

KeyEvent keyEventFrom(WPARAM wParam, LPARAM lParam);

}  // namespace zivra
