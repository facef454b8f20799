#include "capture/Playback.h"

#include <algorithm>
#include <charconv>

namespace zivra {
namespace {

// Min/max of a bucket in blocks: each block's extremes come from a loop the compiler turns
// into vector code, the block that first reaches the bucket's extreme is remembered, and only
// that block is searched for the first index. One pass over the samples in all.
constexpr std::int64_t kBlock = 64;

struct Extremes {
    std::int16_t min;
    std::int16_t max;
};

inline Extremes extremesOf(const std::int16_t* p, std::int64_t n) {
    std::int16_t mn = p[0];
    std::int16_t mx = p[0];
    for (std::int64_t i = 0; i < n; ++i) {
        mn = std::min(mn, p[i]);
        mx = std::max(mx, p[i]);
    }
    return {mn, mx};
}

// Whole blocks get a loop of constant length (once inlined), which vectorises without a
// remainder.
Extremes blockExtremes(const std::int16_t* p, std::int64_t n) {
    if (n == kBlock)
        return extremesOf(p, kBlock);
    return extremesOf(p, n);
}

std::int64_t firstIndexOf(const std::int16_t* p, std::int64_t from, std::int64_t to,
                          std::int16_t value) {
    return std::find(p + from, p + to, value) - p;
}

void decimateBucket(const std::int16_t* p, std::int64_t from, std::int64_t to,
                    std::vector<std::int16_t>& out) {
    std::int16_t mn = p[from];
    std::int16_t mx = p[from];
    std::int64_t minBlock = from;
    std::int64_t maxBlock = from;
    for (std::int64_t b = from; b < to; b += kBlock) {
        const Extremes e = blockExtremes(p + b, std::min(kBlock, to - b));
        if (e.min < mn) {
            mn = e.min;
            minBlock = b;
        }
        if (e.max > mx) {
            mx = e.max;
            maxBlock = b;
        }
    }
    const std::int64_t minAt = firstIndexOf(p, minBlock, std::min(minBlock + kBlock, to), mn);
    const std::int64_t maxAt = firstIndexOf(p, maxBlock, std::min(maxBlock + kBlock, to), mx);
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
