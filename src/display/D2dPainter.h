#pragma once
// Runs on the user-interface thread only.
//
// Carries out a DrawList on a D2dSurface: one solid brush recoloured per item, the stroke
// styles, the fixed shapes as path geometries, the view's text formats, a small cache of
// measured text layouts, and cached path geometries for traces, clouds and runs of equal lines
// (one draw call each; Wine's Direct2D spends a tenth of a millisecond on every call). Device
// resources are tagged with the surface's generation and rebuilt when it moves on, so device loss
// and DPI changes need nothing else from the views. Every resource creation is counted, so tests
// can show that steady painting creates none.

#include <d2d1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/D2dPathCache.h"
#include "display/D2dSurface.h"
#include "display/DrawList.h"
#include "display/TextMeasurer.h"
#include "display/TextStyle.h"

namespace zivra {

class D2dPainter : public TextMeasurer {
  public:
    struct Counters {
        std::uint64_t brushes = 0;
        std::uint64_t textFormats = 0;
        std::uint64_t textLayouts = 0;
        std::uint64_t geometries = 0;
        std::uint64_t strokeStyles = 0;

        std::uint64_t total() const {
            return brushes + textFormats + textLayouts + geometries + strokeStyles;
        }
    };

    // The surface must outlive the painter's use of it.
    explicit D2dPainter(D2dSurface& surface) : surface_(surface) {}

    // The view's formats, from the surface's DirectWrite factory (on window creation). False when
    // a format could not be made; the text of that format is then not drawn.
    bool createTextFormats(std::span<const TextStyle> styles);

    // Draws list on the surface's target between beginDraw and endDraw.
    void paint(const DrawList& list);

    TextExtent measure(std::uint8_t format, std::wstring_view text, float maxWidth,
                       float maxHeight) override;

    // Brushes, stroke styles, geometries and layouts (device loss, destruction).
    void releaseResources();
    // All of that and the text formats.
    void releaseAll();

    const Counters& counters() const { return counters_; }

  private:
    struct CachedLayout {
        std::uint8_t format = 0;
        std::wstring text;
        float maxWidth = 0.0f;
        float maxHeight = 0.0f;
        Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
        TextExtent extent;
        std::uint64_t lastUse = 0;
    };

    // Drops what was made for an earlier generation of the surface.
    void syncGeneration();
    bool ensureResources();
    ID2D1Geometry* shape(DrawShape s) const;
    CachedLayout* layoutFor(std::uint8_t format, std::wstring_view text, float maxWidth,
                            float maxHeight);
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> makePolygon(std::span<const D2D1_POINT_2F> points);
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> makeZeroTab();

    D2dSurface& surface_;
    std::vector<Microsoft::WRL::ComPtr<IDWriteTextFormat>> formats_;
    std::uint64_t builtFor_ = 0;  // surface generation of the resources below
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush_;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> dashed_;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> roundCaps_;
    std::array<Microsoft::WRL::ComPtr<ID2D1PathGeometry>, 4> shapes_;
    std::vector<CachedLayout> layouts_;
    std::uint64_t useClock_ = 0;
    D2dPathCache paths_;
    std::vector<PointF> segments_;  // scratch: the end points of a run of lines
    Counters counters_;
};

}  // namespace zivra
