/*
 * Keeps one PWM tracker per channel in step with the data frames and the reported ranges, and
 * holds the peak-to-peak/mean levels of the measured channel. feedFrame resizes to the snapshot,
 * feeds each tracker and recomputes the levels. rangesReported resets a tracker whose range value
 * changed. view lends the state to card building. resize is the only place that sizes trackers_
 * and trackerRangesMv_, so the two always have equal length.
 */
#include "engine/DeviceMeasurements.h"

#include <algorithm>
#include <limits>

namespace zivra {

void DeviceMeasurements::resize(std::int32_t channelCount) {
    // A negative count is treated as zero channels; the measured channel is only clamped when at
    // least one channel exists.
    const auto n = static_cast<std::size_t>(std::max(channelCount, 0));
    trackers_.resize(n);
    // A new channel remembers range 0, so the first nonzero range reported for it resets its
    // tracker once and records that value.
    trackerRangesMv_.resize(n, 0);
    if (channelCount > 0)
        switches.channel = std::clamp(switches.channel, 0, channelCount - 1);
}

void DeviceMeasurements::feedFrame(std::span<const ChannelModel> snapshot,
                                   double sampleIntervalUs) {
    // The size is capped at INT32_MAX so the cast fits; below that cap trackers_ ends up as long
    // as the snapshot, so snapshot[i] stays in range.
    resize(static_cast<std::int32_t>(
        std::min<std::size_t>(snapshot.size(), std::numeric_limits<std::int32_t>::max())));
    for (std::size_t i = 0; i < trackers_.size(); ++i)
        pwmFeed(trackers_[i], snapshot[i].samples, sampleIntervalUs);
    // Cleared first, so the levels are invalid whenever they are off or the measured channel is
    // outside the snapshot.
    levels_ = {};
    // A negative channel becomes a huge size_t here, so the bounds test below also rejects it.
    const auto ch = static_cast<std::size_t>(switches.channel);
    if (switches.levelsOn() && ch < snapshot.size())
        levels_ = peakMean(snapshot[ch].samples, snapshot[ch].mvPerDiv);
}

void DeviceMeasurements::rangesReported(std::span<const std::int32_t> rangesMv) {
    // Ranges beyond the tracker count are ignored, and trackers with no reported range keep
    // running.
    const std::size_t n = std::min(rangesMv.size(), trackers_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (trackerRangesMv_[i] != rangesMv[i]) {
            trackers_[i] = PwmTracker{};
            trackerRangesMv_[i] = rangesMv[i];
        }
    }
}

const PwmTracker* DeviceMeasurements::measuredTracker() const {
    const auto ch = static_cast<std::size_t>(switches.channel);
    // The sign is tested before the cast, because a negative channel would wrap to a huge index.
    return switches.channel >= 0 && ch < trackers_.size() ? &trackers_[ch] : nullptr;
}

DeviceMeasureView DeviceMeasurements::view(std::span<const std::wstring> channelNames) const {
    return DeviceMeasureView{switches, channelNames, trackers_, levels_};
}

}  // namespace zivra
