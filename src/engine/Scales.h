#pragma once
// Screen geometry, the vertical range table and the conversions between display samples,
// millivolts, time base and sample rate. Pure functions; callable from any thread.

#include <array>
#include <cstdint>

namespace zivra {

// Screen units: 50 per division on both axes; 0 is the top edge, 400 the bottom edge.
inline constexpr std::int32_t kUnitsPerDiv = 50;
inline constexpr std::int32_t kVerticalDivs = 8;
inline constexpr std::int32_t kHorizontalDivs = 12;
inline constexpr std::int32_t kScreenHeightUnits = kUnitsPerDiv * kVerticalDivs;   // 400
inline constexpr std::int32_t kScreenWidthUnits = kUnitsPerDiv * kHorizontalDivs;  // 600
inline constexpr std::int32_t kDefaultPointsPerScreen = 600;
inline constexpr std::int32_t kDefaultZeroPos = 200;
inline constexpr std::int32_t kMinZeroPos = 14;
inline constexpr std::int32_t kMaxZeroPos = 386;

// Vertical ranges in millivolts per division, indexed 0 to 14.
inline constexpr std::int32_t kRangeCount = 15;
inline constexpr std::int32_t kDefaultRangeIndex = 6;  // 1 V/div
inline constexpr std::array<std::int32_t, kRangeCount> kRangeMvPerDiv = {
    10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000};

// Millivolts of a display sample (screen units below the zero line, so the sign flips),
// rounded half away from zero. 0 when mvPerDiv is not positive. Saturates at the int32 limits.
std::int32_t rawToMillivolts(std::int32_t sample, std::int32_t mvPerDiv);

// Display sample of a voltage, rounded half away from zero. A range of 0 mV/div or less has no
// screen position for any voltage, so it yields 0 rather than dividing by zero; a NaN input
// also yields 0. Saturates at the int32 limits; callers clamp to their own sample range.
std::int32_t millivoltsToRaw(double millivolts, std::int32_t mvPerDiv);

// Index of the first range equal to mvPerDiv; kDefaultRangeIndex when none matches.
std::int32_t rangeIndexOf(std::int32_t mvPerDiv);

// Table value of a range index; 1000 mV/div for an index outside 0 to 14.
std::int32_t rangeMvPerDiv(std::int32_t index);

// Microseconds per horizontal division when pointsPerScreen samples span the 12 divisions.
double timePerDivUs(std::int32_t pointsPerScreen, double sampleIntervalUs);

// Samples per second; 0 when the interval is not positive (or not a number).
double sampleRateSps(double sampleIntervalUs);

// Zero line position kept inside kMinZeroPos .. kMaxZeroPos.
std::int32_t clampZeroPos(std::int32_t zeroPos);

}  // namespace zivra
