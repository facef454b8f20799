// Runs on the user-interface thread.
#include "display/DrawList.h"

namespace zivra {

// All three buffers are cleared together because each item holds offsets into points_ and texts_;
// clearing only the items would leave later offsets counting from the previous paint's data.
void DrawList::clear() {
    items_.clear();
    points_.clear();
    texts_.clear();
}

// The returned reference lives only until the next push, since emplace_back may reallocate items_,
// so every caller fills the item before appending another.
DrawItem& DrawList::push(DrawOp op, std::uint32_t color) {
    DrawItem& item = items_.emplace_back();
    item.op = op;
    item.color = color;
    return item;
}

// All texts share one buffer and an item keeps only its offset and length: storing "ab" then "cde"
// gives first 0, count 2 and then first 2, count 3.
void DrawList::storeText(DrawItem& item, std::wstring_view text) {
    item.first = static_cast<std::uint32_t>(texts_.size());
    item.count = static_cast<std::uint32_t>(text.size());
    texts_.append(text);
}

void DrawList::fillRect(const RectF& r, std::uint32_t color, float opacity) {
    DrawItem& item = push(DrawOp::fillRect, color);
    item.rect = r;
    item.opacity = opacity;
}

void DrawList::strokeRect(const RectF& r, std::uint32_t color, float width) {
    DrawItem& item = push(DrawOp::strokeRect, color);
    item.rect = r;
    item.width = width;
}

void DrawList::fillRoundRect(const RectF& r, float radius, std::uint32_t color, float opacity) {
    DrawItem& item = push(DrawOp::fillRoundRect, color);
    item.rect = r;
    item.radius = radius;
    item.opacity = opacity;
}

void DrawList::strokeRoundRect(const RectF& r, float radius, std::uint32_t color, float width) {
    DrawItem& item = push(DrawOp::strokeRoundRect, color);
    item.rect = r;
    item.radius = radius;
    item.width = width;
}

// The endpoints go into the rect fields, from into left/top and to into right/bottom, so
// rect.width() can be negative for a line drawn leftwards.
void DrawList::line(PointF from, PointF to, std::uint32_t color, float width, float opacity,
                    bool dashed) {
    DrawItem& item = push(DrawOp::line, color);
    item.rect = {from.x, from.y, to.x, to.y};
    item.width = width;
    item.opacity = opacity;
    item.flag = dashed;
}

// The centre is stored as a zero-size rect at that point, and the radius carries the size.
void DrawList::fillCircle(PointF centre, float radius, std::uint32_t color, float opacity) {
    DrawItem& item = push(DrawOp::fillCircle, color);
    item.rect = {centre.x, centre.y, centre.x, centre.y};
    item.radius = radius;
    item.opacity = opacity;
}

void DrawList::strokeCircle(PointF centre, float radius, std::uint32_t color, float width) {
    DrawItem& item = push(DrawOp::strokeCircle, color);
    item.rect = {centre.x, centre.y, centre.x, centre.y};
    item.radius = radius;
    item.width = width;
}

void DrawList::fillShape(DrawShape shape, PointF origin, std::uint32_t color, float rotation) {
    DrawItem& item = push(DrawOp::fillShape, color);
    item.shape = shape;
    item.rect = {origin.x, origin.y, origin.x, origin.y};
    item.rotation = rotation;
}

void DrawList::text(const RectF& r, std::wstring_view text, std::uint8_t format,
                    std::uint32_t color, float opacity) {
    DrawItem& item = push(DrawOp::text, color);
    item.rect = r;
    item.format = format;
    item.opacity = opacity;
    storeText(item, text);
}

// rect is the box at origin, while layoutWidth and layoutHeight keep the measure arguments
// themselves, so the painter can lay the text out with the same limits the model measured it with.
void DrawList::measuredText(PointF origin, float maxWidth, float maxHeight, std::wstring_view text,
                            std::uint8_t format, std::uint32_t color) {
    DrawItem& item = push(DrawOp::measuredText, color);
    item.rect = {origin.x, origin.y, origin.x + maxWidth, origin.y + maxHeight};
    item.layoutWidth = maxWidth;
    item.layoutHeight = maxHeight;
    item.format = format;
    storeText(item, text);
}

// A state item with colour 0 and no geometry; it applies to the items that follow it until the
// next one.
void DrawList::setAliased(bool aliased) {
    push(DrawOp::antialias, 0).flag = aliased;
}

// first marks where this item's points will start, and count starts at 0; the points must be added
// before any other item is pushed, because addPoint counts them on whichever item is last.
void DrawList::beginPolyline(std::uint32_t color, float width, bool roundCaps) {
    DrawItem& item = push(DrawOp::polyline, color);
    item.width = width;
    item.flag = roundCaps;
    item.first = static_cast<std::uint32_t>(points_.size());
}

void DrawList::beginSquares(std::uint32_t color, float side) {
    DrawItem& item = push(DrawOp::squares, color);
    item.width = side;
    item.first = static_cast<std::uint32_t>(points_.size());
}

// With no item yet, the point is dropped. Otherwise it is appended and counted on the last item.
void DrawList::addPoint(PointF p) {
    if (items_.empty())
        return;
    points_.push_back(p);
    ++items_.back().count;
}

// Any other op yields an empty span whatever its first and count hold.
std::span<const PointF> DrawList::points(const DrawItem& item) const {
    if (item.op != DrawOp::polyline && item.op != DrawOp::squares)
        return {};
    return std::span<const PointF>(points_).subspan(item.first, item.count);
}

// For a text op this is the slice storeText recorded; any other op yields an empty view.
std::wstring_view DrawList::text(const DrawItem& item) const {
    if (item.op != DrawOp::text && item.op != DrawOp::measuredText)
        return {};
    return std::wstring_view(texts_).substr(item.first, item.count);
}

}  // namespace zivra
