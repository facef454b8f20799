/*
 * Keeps the cloud as two parallel rings that share one write index. append writes each pair at
 * writeIndex and advances it modulo kCapacity. refill empties the ring and then appends. xValues
 * and yValues unroll the ring oldest first through oldestFirst. Because count grows by each call's
 * pair count and stops at the capacity, the oldest held pair always sits count slots behind
 * writeIndex.
 */
#include "engine/XyCloud.h"

#include <algorithm>

namespace zivra {
namespace {

std::vector<std::int16_t> oldestFirst(const std::array<std::int16_t, XyCloud::kCapacity>& ring,
                                      std::int32_t writeIndex, std::int32_t count) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // The remainder can be negative in C++, so it is wrapped a second time. Example:
        // writeIndex 2, count 5 gives (2 - 5) % 1024 = -3, then -3 + 1024 = 1021. The result reads
        // slots 1021, 1022, 1023, 0, 1.
        const std::int32_t at =
            ((writeIndex - count + i) % XyCloud::kCapacity + XyCloud::kCapacity) %
            XyCloud::kCapacity;
        out[static_cast<std::size_t>(i)] = ring[static_cast<std::size_t>(at)];
    }
    return out;
}

}  // namespace

void XyCloud::append(const std::vector<std::int16_t>& xs, const std::vector<std::int16_t>& ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    // Only the last kCapacity pairs survive; the earlier ones only advance the write index.
    const std::size_t first = n > static_cast<std::size_t>(kCapacity) ? n - kCapacity : 0;
    // Example: writeIndex 10, n 1500 gives first 476 and writeIndex 486. The 1024 kept pairs then
    // wrap back to 486, the same slot that writing all 1500 would have reached.
    writeIndex =
        static_cast<std::int32_t>((static_cast<std::size_t>(writeIndex) + first) % kCapacity);
    for (std::size_t i = first; i < n; ++i) {
        x[static_cast<std::size_t>(writeIndex)] = xs[i];
        y[static_cast<std::size_t>(writeIndex)] = ys[i];
        writeIndex = (writeIndex + 1) % kCapacity;
    }
    // Adding n rather than n - first gives the same result, because the cap at kCapacity applies
    // either way.
    count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(count) + n, kCapacity));
}

void XyCloud::refill(const std::vector<std::int16_t>& xs, const std::vector<std::int16_t>& ys) {
    // Both are reset so the new pairs start at slot 0 and no earlier count survives.
    writeIndex = 0;
    count = 0;
    append(xs, ys);
}

std::vector<std::int16_t> XyCloud::xValues() const {
    return oldestFirst(x, writeIndex, count);
}

std::vector<std::int16_t> XyCloud::yValues() const {
    return oldestFirst(y, writeIndex, count);
}

}  // namespace zivra
