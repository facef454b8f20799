#pragma once
// The simulated instrument's fixed tables.

#include <array>

namespace zivra::sim {

// Channel ranges in millivolts per division, index 0 ... 14.
inline constexpr std::array<int, 15> kRangeMvPerDiv = {
    10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000};
inline constexpr int kDefaultRangeIndex = 6;

// Sample intervals in hundredths of a microsecond (20 ns ... 10 ms), a 1-2-5 sequence.
inline constexpr std::array<int, 18> kSampleIntervalCentiUs = {
    2,    5,    10,    20,    50,    100,    200,    500,    1000,
    2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000};
inline constexpr int kDefaultTimebaseIndex = 7;  // 5 us per sample, 250 us per division

// Channel type that marks "no channel at this index".
inline constexpr int kNoChannelType = 6;

inline constexpr int kMaxChannels = 16;
inline constexpr int kMaxRecordLength = 10000;

}  // namespace zivra::sim
