#include "engine/SampleRing.h"

#include <algorithm>
#include <cmath>

namespace zivra {
namespace {

constexpr double kMaxDisplaySample = 32767.0;

// (offset - code) * scale, clamped to the int16 display range and truncated toward zero; a NaN
// scale or offset draws on the zero line. Written without branches so the loop vectorizes.
void toDisplay(const std::int16_t* in, std::int16_t* out, std::size_t n, double scale,
               double offset) {
    for (std::size_t i = 0; i < n; ++i) {
        double v = (offset - in[i]) * scale;
        v = v < -kMaxDisplaySample ? -kMaxDisplaySample : v;
        v = v > kMaxDisplaySample ? kMaxDisplaySample : v;
        v = v == v ? v : 0.0;
        out[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(v));
    }
}

// Converts the `count` most recent codes, oldest first, into the last places of the frame.
void renderLast(SampleRing& ring, std::size_t count) {
    const std::size_t size = ring.codes.size();
    if (size == 0 || ring.frame.empty() || ring.frameLength <= 0)
        return;
    // The fields are public; never read or write past either buffer whatever they hold.
    const std::size_t m = std::min({count, size, ring.frame.size()});
    if (m == 0)
        return;
    const std::size_t at = static_cast<std::size_t>((ring.writeIndex % size + size - m) % size);
    std::int16_t* out = ring.frame.data() + (ring.frame.size() - m);
    const std::size_t first = std::min(m, size - at);
    toDisplay(ring.codes.data() + at, out, first, ring.scale, ring.offset);
    toDisplay(ring.codes.data(), out + first, m - first, ring.scale, ring.offset);
}

}  // namespace

void SampleRing::setLength(std::int32_t n) {
    if (n <= 0)
        n = 1;
    if (n == frameLength && !codes.empty())
        return;
    frameLength = n;
    codes.assign(static_cast<std::size_t>(n) + 1, 0);
    frame.assign(static_cast<std::size_t>(n), 0);
    writeIndex = 0;
    filled = 0;
}

void SampleRing::setScale(double newScale, double newOffset) {
    scale = newScale;
    offset = newOffset;
}

void SampleRing::append(const std::int16_t* input, std::size_t count) {
    const std::size_t size = codes.size();
    if (input == nullptr || count == 0 || size == 0)
        return;
    std::size_t at = static_cast<std::size_t>(writeIndex % size);
    // Of a burst longer than the ring only the last `size` codes survive; writing just those
    // leaves the same contents and write position as writing all of them.
    std::size_t skip = 0;
    if (count > size) {
        skip = count - size;
        at = (at + skip) % size;
    }
    // At most two block copies: up to the end of the buffer, then from its start.
    const std::int16_t* src = input + skip;
    std::size_t left = count - skip;
    while (left > 0) {
        const std::size_t run = std::min(left, size - at);
        std::copy(src, src + run, codes.data() + at);
        src += run;
        left -= run;
        at += run;
        if (at == size)
            at = 0;
    }
    writeIndex = at;
    filled = (count >= size - std::min<std::uint64_t>(filled, size)) ? size : filled + count;
}

void SampleRing::render() {
    renderLast(*this, static_cast<std::size_t>(std::min<std::uint64_t>(
                          static_cast<std::uint64_t>(std::max(frameLength, 0)), filled)));
}

void SampleRing::renderAll() {
    renderLast(*this, static_cast<std::size_t>(std::max(frameLength, 0)));
}

}  // namespace zivra
