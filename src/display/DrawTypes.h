#pragma once
// Value types of the drawing models; any thread.
//
// Coordinates are device-independent pixels (DIP, 1/96 inch) as floats, the unit every drawn
// view computes in; the painters hand them to Direct2D unchanged.

#include <algorithm>
#include <cstdint>

namespace zivra {

struct PointF {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool contains(PointF p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }

    friend bool operator==(const RectF&, const RectF&) = default;
};

// v kept inside lo .. hi; lo wins when the range is empty, so a result never lies above the
// upper edge of a window too small for it.
inline float clampF(float v, float lo, float hi) {
    return std::max(lo, std::min(v, hi));
}

// ARGB colour with the alpha byte forced to opaque.
inline constexpr std::uint32_t opaque(std::uint32_t rgb) {
    return 0xFF000000u | (rgb & 0x00FFFFFFu);
}

}  // namespace zivra
