// Pure; any thread.
#include "display/PlotGeometry.h"

#include <cmath>

#include "engine/Scales.h"

namespace zivra {
namespace {

constexpr float kMargin = 8.0f;
constexpr float kLegendBand = 28.0f;
constexpr float kMinPlot = 8.0f;

// NaN fails the first test and yields 0; values at or below -2e9 yield INT32_MIN and values above
// 2e9 yield INT32_MAX, so lround is only given values that fit.
std::int32_t roundToInt(double v) {
    // Positions far outside the screen (a huge level on a small range) must not overflow.
    if (!(v > -2e9))
        return v != v ? 0 : INT32_MIN;
    if (v > 2e9)
        return INT32_MAX;
    return static_cast<std::int32_t>(std::lround(v));
}

// The result is the clamped fraction of v across the span: v = lo + span / 4 gives 0.25, and v
// below lo gives 0.
double fraction(float v, float lo, float span) {
    if (span <= 0.0f)
        return 0.0;
    const double f = (static_cast<double>(v) - lo) / span;
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

}  // namespace

// Example: client 0,0,800,600 with a legend gives a plot of 8,36,792,592, 784 x 556 DIP; the
// negated >= test also rejects a NaN size.
PlotGeometry PlotGeometry::forClient(const RectF& client, bool legend) {
    PlotGeometry g;
    g.rect_ = {client.left + kMargin, client.top + kMargin + (legend ? kLegendBand : 0.0f),
               client.right - kMargin, client.bottom - kMargin};
    if (!(g.rect_.width() >= kMinPlot) || !(g.rect_.height() >= kMinPlot))
        return PlotGeometry{};
    g.valid_ = true;
    g.vScale_ = g.rect_.height() / static_cast<float>(kScreenHeightUnits);
    g.hScale_ = g.rect_.width() / static_cast<float>(kScreenWidthUnits);
    return g;
}

std::int32_t PlotGeometry::triggerPositionAt(float x) const {
    if (!valid_)
        return kScreenWidthUnits / 2;
    return roundToInt(fraction(x, rect_.left, width()) * kScreenWidthUnits);
}

// y grows downwards, hence the minus sign: one division above the zero line, clampY(y) - zeroY is
// -vScale x kUnitsPerDiv, and the result is +mvPerDiv.
std::int32_t PlotGeometry::triggerLevelAt(float y, std::int32_t zeroPos,
                                          std::int32_t mvPerDiv) const {
    if (!valid_)
        return 0;
    const double zeroY = rect_.top + static_cast<double>(zeroPos) * vScale_;
    return roundToInt(-(clampY(y) - zeroY) * mvPerDiv / (vScale_ * kUnitsPerDiv));
}

std::int32_t PlotGeometry::limitAt(float y, std::int32_t zeroPos, std::int32_t mvPerDiv) const {
    return triggerLevelAt(y, zeroPos, mvPerDiv);
}

// The units are counted from the top edge, then clampZeroPos narrows them.
std::int32_t PlotGeometry::zeroAt(float y) const {
    if (!valid_)
        return kDefaultZeroPos;
    return clampZeroPos(roundToInt((clampY(y) - rect_.top) / vScale_));
}

// The point is first kept 14 DIP inside each edge; in a plot narrower than 28 DIP, clampF lets the
// lower bound win.
void PlotGeometry::xyOriginAt(PointF p, std::int32_t& x, std::int32_t& y) const {
    if (!valid_)
        return;
    constexpr float kHandle = 14.0f;
    const float cx = clampF(p.x, rect_.left + kHandle, rect_.right - kHandle);
    const float cy = clampF(p.y, rect_.top + kHandle, rect_.bottom - kHandle);
    x = roundToInt((cx - rect_.left) / hScale_);
    y = roundToInt((cy - rect_.top) / vScale_);
}

std::int32_t PlotGeometry::cursorTimeAt(float x) const {
    if (!valid_)
        return 5000;
    return roundToInt(fraction(x, rect_.left, width()) * 10000.0);
}

// The result is not inverted: the top edge gives 0 and the bottom gives kScreenHeightUnits.
std::int32_t PlotGeometry::cursorLevelAt(float y) const {
    if (!valid_)
        return kScreenHeightUnits / 2;
    return roundToInt(fraction(y, rect_.top, height()) * kScreenHeightUnits);
}

}  // namespace zivra
