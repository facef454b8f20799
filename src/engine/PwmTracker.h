#pragma once
// Duty cycle and frequency of a two-level signal, measured from the edges of one channel's
// display frames. A device channel keeps one tracker across frames: the extremes, threshold,
// sums and smoothing carry over, while the edge state restarts with every frame, so only
// periods wholly inside one frame are counted. Value type and pure functions; callers own the
// tracker (the user-interface thread for device tabs).

#include <cstdint>
#include <span>

#include "engine/ChannelModel.h"

namespace zivra {

struct PwmTracker {
    double high = 0.0;            // largest value seen (values are -sample, so up is positive)
    double low = 0.0;             // smallest value seen
    double threshold = 0.0;       // switching threshold; 0 = not yet set
    std::int32_t lastEdge = 0;    // sample index of the last accepted edge (this frame)
    std::int32_t highLength = 0;  // samples from the last rising to the following falling edge
    std::int32_t lowLength = 0;   // samples from the last falling to the following rising edge
    std::int32_t levelState = 0;  // 0 undecided, 1 high, -1 low
    std::int64_t highSum = 0;     // accumulated high lengths
    std::int64_t lowSum = 0;      // accumulated low lengths
    std::int32_t periods = 0;     // periods accumulated since the last result
    bool valid = false;           // a result exists
    double duty = 0.0;            // percent, as shown
    double frequency = 0.0;       // hertz, as shown
    double smoothedDuty = -1.0;   // negative = no previous result
    double smoothedFrequency = -1.0;

    friend bool operator==(const PwmTracker&, const PwmTracker&) = default;
};

// Periods summed into one result; results after the first are smoothed 8 % new, 92 % old.
inline constexpr std::int32_t kPwmPeriodsPerResult = 4;
inline constexpr double kPwmSmoothingNew = 0.08;

// Feeds one frame of display samples taken sampleIntervalUs apart. Does nothing for an interval
// that is not a positive finite number. A frame of two or more samples without a single edge
// ends the current result (not valid; sums and smoothing restart).
void pwmFeed(PwmTracker& tracker, std::span<const std::int16_t> samples, double sampleIntervalUs);

// Interval between two of a record's samples when its pointsPerScreen points span the screen
// but it holds a different number of samples (virtual-set entries); 0 when it has no samples or
// no positive interval.
double entrySampleIntervalUs(const ChannelModel& channel);

// A fresh tracker run once over a record that has no tracker of its own (virtual-set entries),
// so without smoothing.
PwmTracker pwmOnce(const ChannelModel& channel);

}  // namespace zivra
