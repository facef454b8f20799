// Runs on the user-interface thread only.
#include "display/D2dPathCache.h"

#include <algorithm>

namespace zivra {

using Microsoft::WRL::ComPtr;

namespace {

// Converts a PointF to a Direct2D point; make uses it for every vertex except the first corner of
// a square.
D2D1_POINT_2F pt(PointF p) {
    return D2D1::Point2F(p.x, p.y);
}

}  // namespace

// Grows entries_ so that slot exists. A slot of 3 in an empty cache makes four entries, leaving
// the first three empty until they are asked for. A slot is reused only when it already holds a
// geometry and its kind, side and every point are exactly equal.
ID2D1PathGeometry* D2dPathCache::get(ID2D1Factory* factory, std::size_t slot, Kind kind,
                                     std::span<const PointF> points, float side,
                                     std::uint64_t& created) {
    if (slot >= entries_.size())
        entries_.resize(slot + 1);
    Entry& e = entries_[slot];
    // The side and the points are compared with exact float equality, so any change to a
    // coordinate rebuilds. An entry whose make failed has no geometry, so the next call tries
    // again.
    if (e.geometry && e.kind == kind && e.side == side &&
        std::equal(points.begin(), points.end(), e.points.begin(), e.points.end()))
        return e.geometry.Get();
    // Counted before make, so a failed attempt still counts as one creation.
    ++created;
    e.geometry = make(factory, kind, points, side);
    e.kind = kind;
    e.side = side;
    e.points.assign(points.begin(), points.end());
    return e.geometry.Get();
}

ComPtr<ID2D1PathGeometry> D2dPathCache::make(ID2D1Factory* factory, Kind kind,
                                             std::span<const PointF> points, float side) {
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (factory == nullptr || FAILED(factory->CreatePathGeometry(path.GetAddressOf())) ||
        FAILED(path->Open(sink.GetAddressOf())))
        return nullptr;
    switch (kind) {
        case Kind::segments:
            // Takes points two at a time and ignores an odd last point. With 5 points this gives
            // the figures 0–1 and 2–3, and point 4 is dropped.
            for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
                sink->BeginFigure(pt(points[i]), D2D1_FIGURE_BEGIN_HOLLOW);
                sink->AddLine(pt(points[i + 1]));
                sink->EndFigure(D2D1_FIGURE_END_OPEN);
            }
            break;
        case Kind::polyline:
            // One figure per segment: joins between segments would need a join style, and a
            // miter join at a sharp turn of a trace shoots far past the points.
            for (std::size_t i = 1; i < points.size(); ++i) {
                sink->BeginFigure(pt(points[i - 1]), D2D1_FIGURE_BEGIN_HOLLOW);
                sink->AddLine(pt(points[i]));
                sink->EndFigure(D2D1_FIGURE_END_OPEN);
            }
            break;
        case Kind::squares: {
            // Overlapping squares must add up, not cancel out.
            sink->SetFillMode(D2D1_FILL_MODE_WINDING);
            // The square spans p ± h. A side of 4 at (10,10) gives the corners (8,8), (12,8),
            // (12,12) and (8,12).
            const float h = side / 2.0f;
            for (const PointF& p : points) {
                const D2D1_POINT_2F corners[] = {
                    {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}};
                sink->BeginFigure(D2D1::Point2F(p.x - h, p.y - h), D2D1_FIGURE_BEGIN_FILLED);
                sink->AddLines(corners, 3);
                sink->EndFigure(D2D1_FIGURE_END_CLOSED);
            }
            break;
        }
    }
    // A failed Close discards the whole geometry, even though its figures were added.
    if (FAILED(sink->Close()))
        return nullptr;
    return path;
}

}  // namespace zivra
