#pragma once
// The point cloud of an XY channel: the last 1024 (x, y) pairs of two source channels, in
// screen units of each, in a ring. A value type owned by the virtual channel set on the
// user-interface thread.

#include <array>
#include <cstdint>
#include <vector>

namespace zivra {

struct XyCloud {
    static constexpr std::int32_t kCapacity = 1024;

    std::array<std::int16_t, kCapacity> x{};
    std::array<std::int16_t, kCapacity> y{};
    std::int32_t writeIndex = 0;  // next slot, 0 ... 1023
    std::int32_t count = 0;       // pairs held, at most 1024
    std::int32_t originX = -1;    // screen units; -1 = centre
    std::int32_t originY = -1;    // screen units; -1 = middle

    // Adds the pairs (xs[i], ys[i]) for i below the shorter length; the oldest drop out.
    void append(const std::vector<std::int16_t>& xs, const std::vector<std::int16_t>& ys);
    // Empties the cloud and fills it with the last (up to 1024) pairs of xs and ys.
    void refill(const std::vector<std::int16_t>& xs, const std::vector<std::int16_t>& ys);
    // The held values, oldest first.
    std::vector<std::int16_t> xValues() const;
    std::vector<std::int16_t> yValues() const;

    friend bool operator==(const XyCloud&, const XyCloud&) = default;
};

}  // namespace zivra
