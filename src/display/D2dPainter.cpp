// Runs on the user-interface thread only.
#include "display/D2dPainter.h"

#include <algorithm>

namespace zivra {

using Microsoft::WRL::ComPtr;

namespace {

// Layouts kept at once: a view measures a handful of texts (the legend: one).
constexpr std::size_t kMaxLayouts = 8;

// Lines that can share one geometry: solid, same colour, opacity and width.
bool sameStroke(const DrawItem& a, const DrawItem& b) {
    // Only the candidate a is checked for being a solid line; the caller checks the first line's
    // flag itself. Opacity and width are compared as exact floats.
    return a.op == DrawOp::line && !a.flag && a.color == b.color && a.opacity == b.opacity &&
           a.width == b.width;
}

D2D1_RECT_F toRect(const RectF& r) {
    return D2D1::RectF(r.left, r.top, r.right, r.bottom);
}

DWRITE_TEXT_ALIGNMENT toAlignment(TextAlign a) {
    switch (a) {
        case TextAlign::centre:
            return DWRITE_TEXT_ALIGNMENT_CENTER;
        case TextAlign::trailing:
            return DWRITE_TEXT_ALIGNMENT_TRAILING;
        case TextAlign::leading:
            break;
    }
    return DWRITE_TEXT_ALIGNMENT_LEADING;
}

DWRITE_PARAGRAPH_ALIGNMENT toParagraph(ParagraphAlign a) {
    switch (a) {
        case ParagraphAlign::centre:
            return DWRITE_PARAGRAPH_ALIGNMENT_CENTER;
        case ParagraphAlign::bottom:
            return DWRITE_PARAGRAPH_ALIGNMENT_FAR;
        case ParagraphAlign::top:
            break;
    }
    return DWRITE_PARAGRAPH_ALIGNMENT_NEAR;
}

}  // namespace

// Rebuilds formats_ with one entry per style in the same order, leaving a null entry where
// creation failed so that a DrawItem's format index still picks the right style. Returns false if
// the write factory is missing or any style failed.
bool D2dPainter::createTextFormats(std::span<const TextStyle> styles) {
    formats_.clear();
    IDWriteFactory* factory = surface_.writeFactory();
    bool all = factory != nullptr;
    for (const TextStyle& style : styles) {
        ComPtr<IDWriteTextFormat> format;
        if (factory != nullptr) {
            const std::wstring family(style.family);
            ++counters_.textFormats;
            // Every format uses normal weight, style and stretch and the fixed "zh-CN" locale;
            // only family, size, alignment and wrapping vary by style.
            if (SUCCEEDED(factory->CreateTextFormat(
                    family.c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                    DWRITE_FONT_STRETCH_NORMAL, style.size, L"zh-CN", format.GetAddressOf()))) {
                format->SetTextAlignment(toAlignment(style.align));
                format->SetParagraphAlignment(toParagraph(style.paragraph));
                if (!style.wrap)
                    format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
            } else {
                format.Reset();
                all = false;
            }
        }
        formats_.push_back(std::move(format));
    }
    return all;
}

// Compares the surface's generation number with the one the resources were made for. On a change,
// every cached resource except the text formats is dropped and made again on demand.
void D2dPainter::syncGeneration() {
    if (builtFor_ == surface_.generation())
        return;
    releaseResources();
    builtFor_ = surface_.generation();
}

// Expects at least one point: the first begins a filled figure, the rest are joined by straight
// lines, and the figure is closed back to the first. Returns null on any failure.
ComPtr<ID2D1PathGeometry> D2dPainter::makePolygon(std::span<const D2D1_POINT_2F> points) {
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    // The counter is incremented even when creation fails, so it counts attempts.
    ++counters_.geometries;
    if (FAILED(surface_.d2dFactory()->CreatePathGeometry(path.GetAddressOf())) ||
        FAILED(path->Open(sink.GetAddressOf())))
        return nullptr;
    sink->BeginFigure(points.front(), D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLines(points.data() + 1, static_cast<UINT32>(points.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close()))
        return nullptr;
    return path;
}

ComPtr<ID2D1PathGeometry> D2dPainter::makeZeroTab() {
    // 36 x 28: left corners rounded with radius 4, straight to x = 30, then the point (36, 14).
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    ++counters_.geometries;
    if (FAILED(surface_.d2dFactory()->CreatePathGeometry(path.GetAddressOf())) ||
        FAILED(path->Open(sink.GetAddressOf())))
        return nullptr;
    // Each arc is a small counter-clockwise quarter of a radius-4 circle.
    const auto arc = [&](D2D1_POINT_2F to) {
        sink->AddArc(D2D1::ArcSegment(to, D2D1::SizeF(4.0f, 4.0f), 0.0f,
                                      D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE, D2D1_ARC_SIZE_SMALL));
    };
    // The path starts at (4, 0), rounds to (0, 4), runs down the left edge to (0, 24), rounds to
    // (4, 28), goes along the bottom to (30, 28), out to the point (36, 14) and back to (30, 0).
    // Closing the figure returns it to (4, 0).
    sink->BeginFigure(D2D1::Point2F(4.0f, 0.0f), D2D1_FIGURE_BEGIN_FILLED);
    arc(D2D1::Point2F(0.0f, 4.0f));
    sink->AddLine(D2D1::Point2F(0.0f, 24.0f));
    arc(D2D1::Point2F(4.0f, 28.0f));
    sink->AddLine(D2D1::Point2F(30.0f, 28.0f));
    sink->AddLine(D2D1::Point2F(36.0f, 14.0f));
    sink->AddLine(D2D1::Point2F(30.0f, 0.0f));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close()))
        return nullptr;
    return path;
}

bool D2dPainter::ensureResources() {
    // This runs before anything else is checked, so resources of an older generation are released
    // even when the current target is missing.
    syncGeneration();
    ID2D1RenderTarget* target = surface_.target();
    ID2D1Factory* factory = surface_.d2dFactory();
    if (target == nullptr || factory == nullptr)
        return false;
    if (!brush_) {
        ++counters_.brushes;
        // The brush colour here is only a starting value; paint sets colour and opacity for every
        // item.
        if (FAILED(target->CreateSolidColorBrush(toColorF(0xFFFFFFFF), brush_.GetAddressOf())))
            return false;
    }
    if (!dashed_) {
        // Dashes of 30 DIP every 35 DIP at width 1 (dash lengths count in stroke widths).
        const float dashes[] = {30.0f, 5.0f};
        ++counters_.strokeStyles;
        factory->CreateStrokeStyle(
            D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                        D2D1_CAP_STYLE_FLAT, D2D1_LINE_JOIN_MITER, 10.0f,
                                        D2D1_DASH_STYLE_CUSTOM, 0.0f),
            dashes, 2, dashed_.GetAddressOf());
    }
    if (!roundCaps_) {
        // Trace segments meet without gaps when their ends are round.
        ++counters_.strokeStyles;
        factory->CreateStrokeStyle(
            D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                        D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND),
            nullptr, 0, roundCaps_.GetAddressOf());
    }
    // All four shapes are built together, and the zeroTab slot stands for the set: if makeZeroTab
    // fails, the whole set is built again on the next call.
    if (!shapes_[static_cast<std::size_t>(DrawShape::zeroTab)]) {
        shapes_[static_cast<std::size_t>(DrawShape::zeroTab)] = makeZeroTab();
        // The triangles are drawn around the origin so fillShape can rotate them in place. down is
        // 18 wide with its tip 12 below, left has its tip 12 to the left, and play spans x from -5
        // to 6.5.
        const D2D1_POINT_2F down[] = {{-9.0f, 0.0f}, {9.0f, 0.0f}, {0.0f, 12.0f}};
        shapes_[static_cast<std::size_t>(DrawShape::triangleDown)] = makePolygon(down);
        const D2D1_POINT_2F left[] = {{0.0f, -9.0f}, {0.0f, 9.0f}, {-12.0f, 0.0f}};
        shapes_[static_cast<std::size_t>(DrawShape::triangleLeft)] = makePolygon(left);
        const D2D1_POINT_2F play[] = {{-5.0f, -7.0f}, {6.5f, 0.0f}, {-5.0f, 7.0f}};
        shapes_[static_cast<std::size_t>(DrawShape::playTriangle)] = makePolygon(play);
    }
    return true;
}

ID2D1Geometry* D2dPainter::shape(DrawShape s) const {
    const auto i = static_cast<std::size_t>(s);
    // An out-of-range shape value gives null, which paint treats as nothing to fill.
    return i < shapes_.size() ? shapes_[i].Get() : nullptr;
}

// Looks up a layout by format, text and exact layout size among at most kMaxLayouts entries and
// creates one on a miss. useClock_ advances on every call, so lastUse orders the entries by
// recency.
D2dPainter::CachedLayout* D2dPainter::layoutFor(std::uint8_t format, std::wstring_view text,
                                                float maxWidth, float maxHeight) {
    syncGeneration();
    ++useClock_;
    for (CachedLayout& c : layouts_) {
        if (c.format == format && c.maxWidth == maxWidth && c.maxHeight == maxHeight &&
            c.text == text) {
            c.lastUse = useClock_;
            return &c;
        }
    }
    IDWriteFactory* factory = surface_.writeFactory();
    // A null or out-of-range format gives no layout, so measure returns a zero extent and paint
    // draws nothing.
    if (factory == nullptr || format >= formats_.size() || !formats_[format])
        return nullptr;
    ComPtr<IDWriteTextLayout> layout;
    ++counters_.textLayouts;
    if (FAILED(factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()),
                                         formats_[format].Get(), maxWidth, maxHeight,
                                         layout.GetAddressOf())))
        return nullptr;
    CachedLayout* slot = nullptr;
    if (layouts_.size() < kMaxLayouts) {
        slot = &layouts_.emplace_back();
    } else {
        // When the cache is full, the least recently used entry is overwritten. Example: of eight
        // entries whose lastUse values are 3 to 10, the one at 3 is replaced.
        slot = &*std::min_element(
            layouts_.begin(), layouts_.end(),
            [](const CachedLayout& a, const CachedLayout& b) { return a.lastUse < b.lastUse; });
    }
    slot->format = format;
    slot->text.assign(text);
    slot->maxWidth = maxWidth;
    slot->maxHeight = maxHeight;
    slot->layout = std::move(layout);
    slot->lastUse = useClock_;
    DWRITE_TEXT_METRICS metrics{};
    // Failed metrics leave a zero extent but keep the layout, which can still be drawn.
    if (SUCCEEDED(slot->layout->GetMetrics(&metrics)))
        slot->extent = {metrics.width, metrics.height};
    else
        slot->extent = {};
    return slot;
}

TextExtent D2dPainter::measure(std::uint8_t format, std::wstring_view text, float maxWidth,
                               float maxHeight) {
    const CachedLayout* c = layoutFor(format, text, maxWidth, maxHeight);
    return c != nullptr ? c->extent : TextExtent{};
}

void D2dPainter::paint(const DrawList& list) {
    // Nothing is drawn when the target, the factory or the brush is unavailable.
    if (!ensureResources())
        return;
    ID2D1RenderTarget* t = surface_.target();
    ID2D1SolidColorBrush* brush = brush_.Get();
    // Each paint starts from the identity transform and per-primitive antialiasing, whatever the
    // previous paint left.
    t->SetTransform(D2D1::Matrix3x2F::Identity());
    t->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    const auto& items = list.items();
    // Numbers the path geometries requested in this paint in draw order; the number is passed to
    // paths_.get for each one.
    std::size_t slot = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const DrawItem& item = items[index];
        brush->SetColor(toColorF(item.color));
        brush->SetOpacity(item.opacity);
        // For circles and shapes, the rect's top-left point is the centre or origin, not a corner.
        const D2D1_POINT_2F at = D2D1::Point2F(item.rect.left, item.rect.top);
        switch (item.op) {
            case DrawOp::fillRect:
                t->FillRectangle(toRect(item.rect), brush);
                break;
            case DrawOp::strokeRect:
                t->DrawRectangle(toRect(item.rect), brush, item.width);
                break;
            case DrawOp::fillRoundRect:
                t->FillRoundedRectangle(
                    D2D1::RoundedRect(toRect(item.rect), item.radius, item.radius), brush);
                break;
            case DrawOp::strokeRoundRect:
                t->DrawRoundedRectangle(
                    D2D1::RoundedRect(toRect(item.rect), item.radius, item.radius), brush,
                    item.width);
                break;
            case DrawOp::line: {
                // A run of solid lines of one colour and width is one geometry.
                std::size_t end = index + 1;
                // A dashed first line never extends the run. Example: three solid lines of the
                // same colour, opacity and width give one geometry of six points, and index then
                // jumps past the last of them.
                while (end < items.size() && !item.flag && sameStroke(items[end], item))
                    ++end;
                // A single line, or any dashed one, is drawn directly, and flag selects the dashed
                // stroke.
                if (end - index < 2) {
                    t->DrawLine(at, D2D1::Point2F(item.rect.right, item.rect.bottom), brush,
                                item.width, item.flag ? dashed_.Get() : nullptr);
                    break;
                }
                // segments_ is reused across runs and holds two points per line, start then end.
                segments_.clear();
                for (std::size_t i = index; i < end; ++i) {
                    segments_.push_back({items[i].rect.left, items[i].rect.top});
                    segments_.push_back({items[i].rect.right, items[i].rect.bottom});
                }
                if (ID2D1PathGeometry* g =
                        paths_.get(surface_.d2dFactory(), slot++, D2dPathCache::Kind::segments,
                                   segments_, 0.0f, counters_.geometries))
                    t->DrawGeometry(g, brush, item.width);
                // The for loop's increment then moves past the last line of the run.
                index = end - 1;
                break;
            }
            case DrawOp::polyline:
                // Fewer than two points draw nothing, and flag selects the round-cap style.
                if (item.count >= 2) {
                    if (ID2D1PathGeometry* g =
                            paths_.get(surface_.d2dFactory(), slot++, D2dPathCache::Kind::polyline,
                                       list.points(item), 0.0f, counters_.geometries))
                        t->DrawGeometry(g, brush, item.width,
                                        item.flag ? roundCaps_.Get() : nullptr);
                }
                break;
            case DrawOp::squares:
                // An item with no points is skipped; otherwise item.width is passed to paths_.get
                // along with the points.
                if (item.count > 0) {
                    if (ID2D1PathGeometry* g =
                            paths_.get(surface_.d2dFactory(), slot++, D2dPathCache::Kind::squares,
                                       list.points(item), item.width, counters_.geometries))
                        t->FillGeometry(g, brush);
                }
                break;
            case DrawOp::fillCircle:
                t->FillEllipse(D2D1::Ellipse(at, item.radius, item.radius), brush);
                break;
            case DrawOp::strokeCircle:
                t->DrawEllipse(D2D1::Ellipse(at, item.radius, item.radius), brush, item.width);
                break;
            case DrawOp::fillShape:
                if (ID2D1Geometry* g = shape(item.shape)) {
                    // Rotates by item.rotation degrees about the origin and then translates to the
                    // anchor, so the shape turns about its own origin. The transform is reset
                    // right after, so later items are untouched.
                    t->SetTransform(D2D1::Matrix3x2F::Rotation(item.rotation) *
                                    D2D1::Matrix3x2F::Translation(at.x, at.y));
                    t->FillGeometry(g, brush);
                    t->SetTransform(D2D1::Matrix3x2F::Identity());
                }
                break;
            case DrawOp::text:
                // A format that could not be created is skipped rather than drawn with another
                // format.
                if (item.format < formats_.size() && formats_[item.format]) {
                    const std::wstring_view s = list.text(item);
                    t->DrawText(s.data(), static_cast<UINT32>(s.size()),
                                formats_[item.format].Get(), toRect(item.rect), brush);
                }
                break;
            case DrawOp::measuredText: {
                // Measured beforehand with the same text: the cached layout (made here only
                // for a text that was never measured).
                const std::wstring_view s = list.text(item);
                // If no layout can be made, the text is skipped.
                if (const CachedLayout* c =
                        layoutFor(item.format, s, item.layoutWidth, item.layoutHeight))
                    t->DrawTextLayout(at, c->layout.Get(), brush);
                break;
            }
            case DrawOp::antialias:
                // flag turns antialiasing off for the items that follow, until another antialias
                // item or the end of paint.
                t->SetAntialiasMode(item.flag ? D2D1_ANTIALIAS_MODE_ALIASED
                                              : D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
                break;
        }
    }
    // Restores the default so that a list which turned antialiasing off does not affect the next
    // paint.
    t->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
}

// Drops everything tied to the render target. formats_ survive, so text can be laid out again once
// the target is back.
void D2dPainter::releaseResources() {
    brush_.Reset();
    dashed_.Reset();
    roundCaps_.Reset();
    for (auto& s : shapes_)
        s.Reset();
    layouts_.clear();
    paths_.clear();
}

// Also drops the text formats, so createTextFormats must run again before any text is drawn or
// measured.
void D2dPainter::releaseAll() {
    releaseResources();
    formats_.clear();
}

}  // namespace zivra
