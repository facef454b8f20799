#pragma once
// The measurements of one device: a PWM tracker per channel, fed with every data frame, and
// peak-to-peak/mean of the measured channel. A tracker restarts when its channel's range
// changes, since its extremes and threshold are in screen units of the old range. Owned by a
// device tab on the user-interface thread (or by zivra-cli's measure command).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/ChannelModel.h"
#include "engine/MeasureCards.h"
#include "engine/PeakMean.h"
#include "engine/PwmTracker.h"

namespace zivra {

class DeviceMeasurements {
  public:
    MeasureSwitches switches;

    // Sizes the trackers and remembered ranges to the channel count (new entries fresh, range
    // 0) and clamps the measured channel into it (kept as it is while no channel is known).
    void resize(std::int32_t channelCount);

    // One data frame: resizes to the snapshot, feeds every channel's tracker with its samples
    // and runs peakMean on the measured channel when peak-to-peak or mean is on (otherwise the
    // levels become invalid).
    void feedFrame(std::span<const ChannelModel> snapshot, double sampleIntervalUs);

    // The device reported new settings: every channel whose range value differs from the one its
    // tracker was last reset for gets a fresh tracker.
    void rangesReported(std::span<const std::int32_t> rangesMv);

    const std::vector<PwmTracker>& trackers() const { return trackers_; }
    const std::vector<std::int32_t>& trackerRangesMv() const { return trackerRangesMv_; }
    const PeakMeanResult& levels() const { return levels_; }
    // The measured channel's tracker; null when that channel does not exist.
    const PwmTracker* measuredTracker() const;

    // For buildMeasureCards; valid while this object and channelNames live unchanged.
    DeviceMeasureView view(std::span<const std::wstring> channelNames) const;

  private:
    std::vector<PwmTracker> trackers_;
    std::vector<std::int32_t> trackerRangesMv_;
    PeakMeanResult levels_;
};

}  // namespace zivra
