#include "engine/PwmTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zivra {
namespace {

constexpr double kMinSpan = 3.0;          // below this the signal counts as a flat line
constexpr double kHysteresisShare = 0.1;  // dead band around the threshold, share of the span
constexpr double kEdgeShare = 0.35;       // an edge must move this share of the span

// A falling edge closes a high phase; with the low phase before it a whole period is known.
void acceptFallingEdge(PwmTracker& t, std::int32_t i, double mid, double intervalUs) {
    t.levelState = -1;
    const std::int32_t d = i - t.lastEdge;
    t.highLength = d;
    t.lastEdge = i;
    t.threshold = t.threshold == 0.0 ? mid : (3.0 * t.threshold + mid) / 4.0;
    if (d <= 0 || t.lowLength <= 0)
        return;
    t.highSum += d;
    t.lowSum += t.lowLength;
    t.periods += 1;
    if (t.periods < kPwmPeriodsPerResult)
        return;
    const double total = static_cast<double>(t.highSum + t.lowSum);
    double duty = static_cast<double>(t.highSum) * 100.0 / total;
    double frequency = t.periods * 1000000.0 / (total * intervalUs);
    if (t.smoothedDuty >= 0.0) {
        duty = kPwmSmoothingNew * duty + (1.0 - kPwmSmoothingNew) * t.smoothedDuty;
        frequency = kPwmSmoothingNew * frequency + (1.0 - kPwmSmoothingNew) * t.smoothedFrequency;
    }
    t.smoothedDuty = duty;
    t.smoothedFrequency = frequency;
    t.duty = duty;
    t.frequency = frequency;
    t.valid = true;
    t.highSum = 0;
    t.lowSum = 0;
    t.periods = 0;
}

// A rising edge closes a low phase. A frame that starts inside a low phase has seen no falling
// edge yet (high length still 0): that phase is cut off by the frame start and is not a whole
// low length, so it is not remembered.
void acceptRisingEdge(PwmTracker& t, std::int32_t i) {
    t.levelState = 1;
    t.lowLength = t.highLength > 0 ? i - t.lastEdge : 0;
    t.lastEdge = i;
}

}  // namespace

void pwmFeed(PwmTracker& t, std::span<const std::int16_t> samples, double intervalUs) {
    if (!(intervalUs > 0.0) || !std::isfinite(intervalUs))
        return;
    // Edge positions are 32-bit; a longer frame is measured over its first 2^31 - 1 samples.
    const std::size_t count = std::min<std::size_t>(
        samples.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    bool edgeSeen = false;
    for (std::size_t k = 0; k < count; ++k) {
        const auto i = static_cast<std::int32_t>(k);
        if (i == 0) {
            t.lastEdge = 0;
            t.highLength = 0;
            t.lowLength = 0;
            t.levelState = 0;
            continue;
        }
        const double v = -static_cast<double>(samples[k]);
        t.high = std::max(t.high, v);
        t.low = std::min(t.low, v);
        const double span = t.high - t.low;
        if (span < kMinSpan)
            continue;
        const double mid = (t.high + t.low) / 2.0;
        const double threshold = t.threshold != 0.0 ? t.threshold : mid;
        const double h = std::max(1.0, span * kHysteresisShare);
        if (v >= threshold - h && v <= threshold + h)
            continue;
        if (t.levelState == 0) {
            t.lastEdge = i;
            t.levelState = v > threshold + h ? 1 : -1;
            if (t.threshold == 0.0)
                t.threshold = mid;
        } else if (t.levelState == 1) {
            if (v < threshold - h && t.high - v >= span * kEdgeShare) {
                acceptFallingEdge(t, i, mid, intervalUs);
                edgeSeen = true;
            }
        } else if (v > threshold + h && v - t.low >= span * kEdgeShare) {
            acceptRisingEdge(t, i);
            edgeSeen = true;
        }
    }
    // A whole frame without an edge: the signal stopped (or slowed beyond a frame), so the last
    // result no longer describes it and must not stay on the card. Counting and smoothing
    // start afresh; the extremes and threshold belong to the range and stay.
    if (!edgeSeen && count >= 2) {
        t.valid = false;
        t.highSum = 0;
        t.lowSum = 0;
        t.periods = 0;
        t.smoothedDuty = -1.0;
        t.smoothedFrequency = -1.0;
    }
}

double entrySampleIntervalUs(const ChannelModel& channel) {
    if (channel.samples.empty() || !(channel.sampleIntervalUs > 0.0))
        return 0.0;
    return channel.pointsPerScreen * channel.sampleIntervalUs /
           static_cast<double>(channel.samples.size());
}

PwmTracker pwmOnce(const ChannelModel& channel) {
    PwmTracker tracker;
    pwmFeed(tracker, channel.samples, entrySampleIntervalUs(channel));
    return tracker;
}

}  // namespace zivra
