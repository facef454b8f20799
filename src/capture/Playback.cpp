#include "capture/Playback.h"

#include <algorithm>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zivra {
namespace {

// Min/max of a bucket in blocks of 64 samples: the block that first reaches the bucket's
// minimum (maximum) is remembered and only that block is searched for the first index, so the
// samples are read once. With SSE2 a block costs about what a plain min/max pass costs: its
// extremes stay in vector registers and are reduced only when they beat the running ones.
constexpr std::int64_t kBlock = 64;

struct Running {
    std::int16_t min;
    std::int16_t max;
    std::int64_t minBlock;
    std::int64_t maxBlock;
};

// Samples one by one (the remainder after the blocks, or all without SSE2); a new extreme
// records its own index, where the search then finds it at once.
void scanSamples(const std::int16_t* p, std::int64_t from, std::int64_t to, Running& r) {
    for (std::int64_t i = from; i < to; ++i) {
        if (p[i] < r.min) {
            r.min = p[i];
            r.minBlock = i;
        }
        if (p[i] > r.max) {
            r.max = p[i];
            r.maxBlock = i;
        }
    }
}

#if defined(__SSE2__)
std::int16_t horizontalMin(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_min_epi16(v, _mm_srli_epi32(v, 16));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

std::int16_t horizontalMax(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_srli_epi32(v, 16));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

// Whole blocks from `from`; returns where the remainder starts.
std::int64_t scanBlocks(const std::int16_t* p, std::int64_t from, std::int64_t to, Running& r) {
    __m128i runningMin = _mm_set1_epi16(r.min);
    __m128i runningMax = _mm_set1_epi16(r.max);
    std::int64_t b = from;
    for (; to - b >= kBlock; b += kBlock) {
        const auto* v = reinterpret_cast<const __m128i*>(p + b);
        __m128i lo = _mm_loadu_si128(v);
        __m128i hi = lo;
        for (int k = 1; k < 8; ++k) {
            const __m128i x = _mm_loadu_si128(v + k);
            lo = _mm_min_epi16(lo, x);
            hi = _mm_max_epi16(hi, x);
        }
        if (_mm_movemask_epi8(_mm_cmplt_epi16(lo, runningMin)) != 0) {
            r.min = horizontalMin(lo);
            r.minBlock = b;
            runningMin = _mm_set1_epi16(r.min);
        }
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(hi, runningMax)) != 0) {
            r.max = horizontalMax(hi);
            r.maxBlock = b;
            runningMax = _mm_set1_epi16(r.max);
        }
    }
    return b;
}
#else
std::int64_t scanBlocks(const std::int16_t*, std::int64_t from, std::int64_t, Running&) {
    return from;
}
#endif

void decimateBucket(const std::int16_t* p, std::int64_t from, std::int64_t to,
                    std::vector<std::int16_t>& out) {
    Running r{p[from], p[from], from, from};
    scanSamples(p, scanBlocks(p, from, to, r), to, r);
    const std::int64_t minAt =
        std::find(p + r.minBlock, p + std::min(r.minBlock + kBlock, to), r.min) - p;
    const std::int64_t maxAt =
        std::find(p + r.maxBlock, p + std::min(r.maxBlock + kBlock, to), r.max) - p;
    out.push_back(p[std::min(minAt, maxAt)]);
    if (minAt != maxAt)
        out.push_back(p[std::max(minAt, maxAt)]);
}

}  // namespace

std::vector<std::int16_t> decimateMinMax(const std::vector<std::int16_t>& samples,
                                         std::int64_t start, std::int64_t width,
                                         std::int32_t buckets) {
    std::vector<std::int16_t> out;
    const auto count = static_cast<std::int64_t>(samples.size());
    start = std::clamp<std::int64_t>(start, 0, count);
    width = std::clamp<std::int64_t>(width, 0, count - start);
    if (buckets <= 0 || width == 0)
        return out;
    out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(2 * buckets, 2 * width)));
    for (std::int64_t i = 0; i < buckets; ++i) {
        const std::int64_t from = start + width * i / buckets;
        const std::int64_t to = start + width * (i + 1) / buckets;
        if (from < to)
            decimateBucket(samples.data(), from, to, out);
    }
    return out;
}

ChannelModel playbackChannel(const PlaybackFile& file) {
    ChannelModel channel;
    channel.name = file.channelName;
    channel.pointsPerScreen = file.windowWidth;
    channel.sampleIntervalUs = file.sampleIntervalUs;
    channel.mvPerDiv = file.mvPerDiv;
    const auto count = static_cast<std::int64_t>(file.samples.size());
    const std::int64_t offset = std::clamp<std::int64_t>(file.windowOffset, 0, count);
    const std::int64_t width = std::clamp<std::int64_t>(file.windowWidth, 0, count - offset);
    if (file.windowWidth <= kPlaybackPlainLimit) {
        channel.samples.assign(file.samples.begin() + offset,
                               file.samples.begin() + offset + width);
    } else {
        channel.samples = decimateMinMax(file.samples, offset, width, kPlaybackBuckets);
    }
    return channel;
}

std::wstring playbackPositionText(const PlaybackFile& file) {
    const std::int64_t span = static_cast<std::int64_t>(file.samples.size()) - file.windowWidth;
    const double percent = span > 0 ? file.windowOffset * 100.0 / static_cast<double>(span) : 100.0;
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer - 1, percent, std::chars_format::fixed, 1);
    std::wstring text(buffer, r.ec == std::errc() ? r.ptr : buffer);
    text += L'%';
    return text;
}

}  // namespace zivra
