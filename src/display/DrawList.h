#pragma once
// Runs on the user-interface thread (built by a view model, walked by its painter).
//
// What a view draws in one paint, in drawing order, as plain values: the portable models fill
// it and the Direct2D painter only carries it out, so every position, colour and text can be
// checked natively. Clearing keeps the capacity, so a steady paint allocates nothing here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/DrawTypes.h"

namespace zivra {

enum class DrawOp : std::uint8_t {
    fillRect,
    strokeRect,
    fillRoundRect,
    strokeRoundRect,
    line,
    polyline,      // open polyline through points(item)
    squares,       // one filled square of side width centred on each of points(item)
    fillCircle,    // centre rect.left/top, radius
    strokeCircle,  // centre rect.left/top, radius
    fillShape,     // shape placed at rect.left/top, turned by rotation degrees
    text,          // text(item) laid out in rect with text format `format`
    measuredText,  // text(item) in its measured layout box, drawn at rect.left/top
    antialias,     // aliased (true) or per-primitive antialiasing for what follows
};

// Fixed outlines, each defined around its own origin (see the painters for the points).
enum class DrawShape : std::uint8_t {
    zeroTab,       // 36 x 28 tab, origin at its top-left corner, point at (36, 14)
    triangleDown,  // (-9, 0), (9, 0), (0, 12)
    triangleLeft,  // (0, -9), (0, 9), (-12, 0)
    playTriangle,  // (-5, -7), (6.5, 0), (-5, 7)
};

struct DrawItem {
    DrawOp op = DrawOp::fillRect;
    DrawShape shape = DrawShape::zeroTab;
    std::uint8_t format = 0;   // text formats of the view, by index
    bool flag = false;         // line: dashed; antialias: aliased; polyline: round caps
    std::uint32_t color = 0;   // ARGB
    float opacity = 1.0f;      // on top of the colour's own alpha
    float width = 1.0f;        // stroke width; squares: side length
    float radius = 0.0f;       // round rects and circles
    float rotation = 0.0f;     // shapes, degrees clockwise
    RectF rect;                // line: (left, top) to (right, bottom)
    float layoutWidth = 0.0f;  // measuredText: the layout box the text was measured in
    float layoutHeight = 0.0f;
    std::uint32_t first = 0;  // polyline, squares: points; texts: characters
    std::uint32_t count = 0;
};

class DrawList {
  public:
    void clear();

    void fillRect(const RectF& r, std::uint32_t color, float opacity = 1.0f);
    void strokeRect(const RectF& r, std::uint32_t color, float width);
    void fillRoundRect(const RectF& r, float radius, std::uint32_t color, float opacity = 1.0f);
    void strokeRoundRect(const RectF& r, float radius, std::uint32_t color, float width);
    void line(PointF from, PointF to, std::uint32_t color, float width, float opacity = 1.0f,
              bool dashed = false);
    void fillCircle(PointF centre, float radius, std::uint32_t color, float opacity = 1.0f);
    void strokeCircle(PointF centre, float radius, std::uint32_t color, float width);
    void fillShape(DrawShape shape, PointF origin, std::uint32_t color, float rotation = 0.0f);
    void text(const RectF& r, std::wstring_view text, std::uint8_t format, std::uint32_t color,
              float opacity = 1.0f);
    // A text the model measured with TextMeasurer::measure(format, text, maxWidth, maxHeight):
    // drawn with the same layout, its top-left corner at origin.
    void measuredText(PointF origin, float maxWidth, float maxHeight, std::wstring_view text,
                      std::uint8_t format, std::uint32_t color);
    void setAliased(bool aliased);

    // Polylines and square clouds: begin, add the points, done. The item is appended at begin.
    void beginPolyline(std::uint32_t color, float width, bool roundCaps);
    void beginSquares(std::uint32_t color, float side);
    void addPoint(PointF p);

    const std::vector<DrawItem>& items() const { return items_; }
    std::span<const PointF> points(const DrawItem& item) const;
    std::wstring_view text(const DrawItem& item) const;

  private:
    DrawItem& push(DrawOp op, std::uint32_t color);
    void storeText(DrawItem& item, std::wstring_view text);

    std::vector<DrawItem> items_;
    std::vector<PointF> points_;
    std::wstring texts_;
};

}  // namespace zivra
