#pragma once
// A value type; any thread.

namespace zivra {

// A rectangle in window pixels, right and bottom exclusive (as a Win32 RECT).
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace zivra
