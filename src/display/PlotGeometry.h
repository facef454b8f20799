#pragma once
// Pure value type; any thread.
//
// Where the 12 x 8 division screen lies in the waveform view and how screen units map to DIP,
// plus the values a mouse position stands for (each with its answer when there is no plot).

#include <cstdint>

#include "display/DrawTypes.h"

namespace zivra {

class PlotGeometry {
  public:
    // No plot: a client area too small for one, or no paint yet.
    PlotGeometry() = default;
    // The plot inside client (8 DIP margins, 28 more at the top for a legend); invalid when it
    // comes out narrower or lower than 8 DIP.
    static PlotGeometry forClient(const RectF& client, bool legend);

    bool valid() const { return valid_; }
    const RectF& rect() const { return rect_; }
    float left() const { return rect_.left; }
    float top() const { return rect_.top; }
    float right() const { return rect_.right; }
    float bottom() const { return rect_.bottom; }
    float width() const { return rect_.width(); }
    float height() const { return rect_.height(); }
    float vScale() const { return vScale_; }  // DIP per vertical screen unit
    float hScale() const { return hScale_; }  // DIP per horizontal screen unit

    float clampX(float x) const { return clampF(x, rect_.left, rect_.right); }
    float clampY(float y) const { return clampF(y, rect_.top, rect_.bottom); }
    // The y of a vertical screen position (0 at the top edge, 400 at the bottom).
    float yOfUnits(double units) const { return static_cast<float>(rect_.top + units * vScale_); }

    // Values under the mouse.
    std::int32_t triggerPositionAt(float x) const;              // 0..600; 300
    std::int32_t triggerLevelAt(float y, std::int32_t zeroPos,  // mV; 0
                                std::int32_t mvPerDiv) const;
    std::int32_t limitAt(float y, std::int32_t zeroPos, std::int32_t mvPerDiv) const;  // mV; 0
    std::int32_t zeroAt(float y) const;  // 14..386; 200
    // Leaves x and y alone without a plot.
    void xyOriginAt(PointF p, std::int32_t& x, std::int32_t& y) const;
    std::int32_t cursorTimeAt(float x) const;   // 0..10000; 5000
    std::int32_t cursorLevelAt(float y) const;  // 0..400; 200

  private:
    bool valid_ = false;
    RectF rect_;
    float vScale_ = 0.0f;
    float hScale_ = 0.0f;
};

}  // namespace zivra
