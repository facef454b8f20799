#pragma once
// What is shown of a loaded recording: the channel record of its visible window, min/max
// decimation of wide windows, and the position text of the measurement bar. Pure functions;
// callable from any thread on a copy.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/PlaybackFile.h"
#include "engine/ChannelModel.h"

namespace zivra {

// Windows up to this width are shown sample by sample; wider ones are decimated.
inline constexpr std::int32_t kPlaybackPlainLimit = 1200;
inline constexpr std::int32_t kPlaybackBuckets = 600;

// The record of the visible window: name, points per screen = window width, interval, range,
// and the window's samples (decimated into 600 buckets when wider than 1200).
ChannelModel playbackChannel(const PlaybackFile& file);

// For each of buckets equal slices of samples[start, start + width): the first occurrence of
// its minimum and of its maximum, in time order, one point when they coincide. The window is
// cut to the samples that exist.
std::vector<std::int16_t> decimateMinMax(const std::vector<std::int16_t>& samples,
                                         std::int64_t start, std::int64_t width,
                                         std::int32_t buckets);

// "37.5%": how far the window has moved through the file; "100.0%" when it shows everything.
std::wstring playbackPositionText(const PlaybackFile& file);

}  // namespace zivra
