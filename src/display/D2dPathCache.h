#pragma once
// Runs on the user-interface thread only.
//
// Path geometries for the many-point items of a draw list (traces, point clouds, runs of lines
// such as the grid), kept from paint to paint: the n-th batch of a paint reuses the geometry of
// the n-th batch of the previous paint when its points are the same, and gets a new one only
// when they changed. One geometry per batch is one draw call instead of hundreds, and a picture
// that does not change creates nothing.

#include <d2d1.h>
#include <wrl/client.h>

#include <cstdint>
#include <span>
#include <vector>

#include "display/DrawTypes.h"

namespace zivra {

class D2dPathCache {
  public:
    enum class Kind : std::uint8_t {
        segments,  // pairs of points, one open figure each
        polyline,  // the segments between consecutive points, one open figure each
        squares,   // a filled square of side `side` around each point
    };

    // The geometry of batch `slot`; nullptr when it could not be made. `created` counts the
    // geometries made.
    ID2D1PathGeometry* get(ID2D1Factory* factory, std::size_t slot, Kind kind,
                           std::span<const PointF> points, float side, std::uint64_t& created);
    void clear() { entries_.clear(); }

  private:
    struct Entry {
        Kind kind = Kind::segments;
        float side = 0.0f;
        std::vector<PointF> points;
        Microsoft::WRL::ComPtr<ID2D1PathGeometry> geometry;
    };

    static Microsoft::WRL::ComPtr<ID2D1PathGeometry> make(ID2D1Factory* factory, Kind kind,
                                                          std::span<const PointF> points,
                                                          float side);

    std::vector<Entry> entries_;
};

}  // namespace zivra
