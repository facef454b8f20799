/*
 * Builds the readout cards for cursors A and B. In voltage mode it turns the two cursor levels
 * into millivolts relative to one channel's zero line, plus their absolute difference. In time
 * mode it formats both times, their distance and its inverse frequency. cursorCards picks the mode
 * and delegates to voltageCards or timeCards, while cursorTimeUs turns a 0..10000 position into
 * the microseconds timeCards takes. Level differences are computed in 64 bits and saturated, so
 * extreme inputs cannot overflow.
 */
#include "engine/Cursors.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/Scales.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

MeasureCard card(std::wstring title, std::wstring value, std::uint32_t color) {
    return MeasureCard{std::move(title), {std::move(value)}, color, false};
}

// Levels and zero positions come from the view, normally 0 to 400; anything else still
// subtracts without overflowing.
std::int32_t levelDifference(std::int32_t a, std::int32_t b) {
    // For example, INT32_MAX minus -1 exceeds the 32-bit range and returns INT32_MAX.
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    if (d > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (d < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

std::int32_t absMillivolts(std::int32_t mv) {
    // std::abs of the minimum int32 cannot be represented, so that one value maps to the maximum.
    return mv == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                          : std::abs(mv);
}

std::vector<MeasureCard> voltageCards(std::span<const ChannelModel> channels, std::int32_t aLevel,
                                      std::int32_t bLevel, std::int32_t mvPerDiv,
                                      std::int32_t position) {
    // A position outside the list still gives three cards, each showing the placeholder, so the
    // bar keeps its layout.
    if (position < 0 || static_cast<std::size_t>(position) >= channels.size()) {
        return {card(L"光标A", kPlaceholder, kCursorAColor),
                card(L"光标B", kPlaceholder, kCursorBColor),
                card(L"ΔV", kPlaceholder, kCursorDeltaColor)};
    }
    const ChannelModel& channel = channels[static_cast<std::size_t>(position)];
    const std::int32_t z = channel.zeroPos;
    const std::int32_t a = rawToMillivolts(levelDifference(aLevel, z), mvPerDiv);
    const std::int32_t b = rawToMillivolts(levelDifference(bLevel, z), mvPerDiv);
    // The delta is B minus A; its absolute value is what the ΔV card shows.
    const std::int32_t delta = rawToMillivolts(levelDifference(bLevel, aLevel), mvPerDiv);
    return {card(channel.name + L" 光标A", formatMillivoltsInt(a), kCursorAColor),
            card(channel.name + L" 光标B", formatMillivoltsInt(b), kCursorBColor),
            card(L"ΔV", formatMillivoltsInt(absMillivolts(delta)), kCursorDeltaColor)};
}

std::vector<MeasureCard> timeCards(double aTimeUs, double bTimeUs) {
    const double delta = std::fabs(bTimeUs - aTimeUs);
    // Equal times give a delta of 0, which shows the placeholder instead of dividing by zero;
    // times 250 µs apart give 4000 Hz.
    const std::wstring inverse =
        delta > 0 ? formatCursorFrequency(1000000.0 / delta) : std::wstring(kPlaceholder);
    return {card(L"光标A", formatMicroseconds(aTimeUs), kCursorAColor),
            card(L"光标B", formatMicroseconds(bTimeUs), kCursorBColor),
            card(L"ΔT", formatMicroseconds(delta), kCursorDeltaColor),
            card(L"1/ΔT", inverse, kCursorInverseColor)};
}

}  // namespace

double cursorTimeUs(std::int32_t position, std::int32_t pointsPerScreen, double sampleIntervalUs) {
    // The negated comparison also rejects NaN, as well as zero and negative intervals.
    if (!(sampleIntervalUs > 0))
        return 0.0;
    // The position is that share of 10000 of the screen's span of pointsPerScreen samples times
    // the interval; 5000 with 1000 points at 2 µs gives 1000 µs.
    return static_cast<double>(position) * pointsPerScreen * sampleIntervalUs / kCursorTimeFull;
}

std::vector<MeasureCard> cursorCards(std::span<const ChannelModel> channels, std::int32_t mode,
                                     double aTimeUs, double bTimeUs, std::int32_t aLevel,
                                     std::int32_t bLevel, std::int32_t mvPerDiv,
                                     std::int32_t channelPosition) {
    if (mode == kCursorOff)
        return {};
    // Off yields no cards, voltage yields the level readout, and any other mode value is treated
    // as time.
    if (mode == kCursorVoltage)
        return voltageCards(channels, aLevel, bLevel, mvPerDiv, channelPosition);
    return timeCards(aTimeUs, bTimeUs);
}

}  // namespace zivra
