/*
 * Tracks the watched channel, its limit record and the range value last sent to the instrument.
 * apply, commitDrag and settingsChanged each call refresh first, which clamps the channel into the
 * current list and sets the defaults on the first non-empty list. sendLimits records the range and
 * emits a message for each requested limit that is on. takeHits takes the hit flags from the
 * view's list. chooseChannel changes the channel without sending anything.
 */
#include "engine/LevelLimitControl.h"

#include <algorithm>
#include <limits>

#include "engine/Scales.h"

namespace zivra {
namespace {

// The count is capped so it fits the int32 channel indices.
std::int32_t countOf(std::span<const LimitChannelInfo> channels) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(channels.size(), std::numeric_limits<std::int32_t>::max()));
}

// Saturates, so repeated steps at an int32 extreme cannot wrap; the screen bounds are applied
// afterwards by the caller.
std::int32_t stepped(std::int32_t value, std::int32_t step) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(value) + step, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

LevelLimitControl::LevelLimitControl(std::int32_t openedRangeMv) : sentRangeMv_(openedRangeMv) {}

std::vector<LevelLimitChannel> LevelLimitControl::viewList(std::int32_t channelCount) const {
    return levelLimitList(channelCount, channel_, limits_);
}

void LevelLimitControl::clampChannel(std::int32_t index, std::int32_t count) {
    // With no channels the index becomes 0. The hit flags are cleared only when the channel
    // actually moves.
    const std::int32_t clamped = count > 0 ? std::clamp(index, 0, count - 1) : 0;
    if (clamped != channel_) {
        limits_.upperHit = false;
        limits_.lowerHit = false;
    }
    channel_ = clamped;
}

void LevelLimitControl::refresh(std::span<const LimitChannelInfo> channels) {
    const std::int32_t count = countOf(channels);
    // An empty list changes nothing, not even initialised_.
    if (count == 0)
        return;
    clampChannel(channel_, count);
    if (!initialised_) {
        // Defaults are set only once. A later range change does not reset the values; the next
        // apply or drag bounds them to the new range.
        limits_ = defaultLevelLimits(channels[static_cast<std::size_t>(channel_)].rangeMv);
        initialised_ = true;
    }
}

void LevelLimitControl::chooseChannel(std::int32_t index,
                                      std::span<const LimitChannelInfo> channels) {
    // This does not call refresh, so it neither initialises the limits nor needs the channels to
    // be known. The hits are cleared even when the same channel is chosen.
    clampChannel(index, countOf(channels));
    limits_.upperHit = false;
    limits_.lowerHit = false;
}

void LevelLimitControl::apply(Action action, std::span<const LimitChannelInfo> channels,
                              const Send& send) {
    refresh(channels);
    if (!initialised_ || channels.empty())
        return;
    // refresh has just clamped channel_ into this list, so the index is valid.
    const LimitChannelInfo& info = channels[static_cast<std::size_t>(channel_)];
    bool sendUpper = false;
    bool sendLower = false;
    switch (action) {
        case Action::ToggleUpper:
            limits_.upperOn = !limits_.upperOn;
            // Both are requested, but sendLimits skips any limit that is off. Toggling upper off
            // while lower is on therefore sends only the lower message.
            sendUpper = sendLower = true;
            break;
        case Action::UpperUp:
        case Action::UpperDown:
            // For example, upper 2000 becomes 2100 with UpperUp, then is bounded below.
            limits_.upper = stepped(limits_.upper, action == Action::UpperUp ? kStepMv : -kStepMv);
            sendUpper = true;
            break;
        case Action::ToggleLower:
            limits_.lowerOn = !limits_.lowerOn;
            sendUpper = sendLower = true;
            break;
        case Action::LowerUp:
        case Action::LowerDown:
            limits_.lower = stepped(limits_.lower, action == Action::LowerUp ? kStepMv : -kStepMv);
            sendLower = true;
            break;
    }
    // Both limits are bounded after every action, since the zero position or range may have moved
    // since they were set.
    limits_ = boundLevelLimits(limits_, info.zeroPos, info.rangeMv);
    sendLimits(sendUpper, sendLower, info, send);
}

bool LevelLimitControl::commitDrag(std::int32_t channel, bool upper, std::int32_t valueMv,
                                   std::span<const LimitChannelInfo> channels, const Send& send) {
    refresh(channels);
    // A drag on another channel is refused without change, though refresh has still run.
    if (!initialised_ || channels.empty() || channel != channel_)
        return false;
    const LimitChannelInfo& info = channels[static_cast<std::size_t>(channel_)];
    (upper ? limits_.upper : limits_.lower) = valueMv;
    limits_ = boundLevelLimits(limits_, info.zeroPos, info.rangeMv);
    sendLimits(upper, !upper, info, send);
    return true;
}

bool LevelLimitControl::settingsChanged(std::span<const LimitChannelInfo> channels,
                                        const Send& send) {
    refresh(channels);
    if (!initialised_ || channels.empty())
        return false;
    const LimitChannelInfo& info = channels[static_cast<std::size_t>(channel_)];
    // Compared with the last range sent, which starts as the constructor's range.
    if (info.rangeMv == sentRangeMv_)
        return false;
    // sendLimits records this range even when nothing is emitted, so a repeat call with the same
    // range returns false.
    sendLimits(true, true, info, send);
    return true;
}

bool LevelLimitControl::takeHits(std::span<const LevelLimitChannel> reported) {
    // A negative channel or a list too short for it leaves the hits unchanged.
    if (channel_ < 0 || static_cast<std::size_t>(channel_) >= reported.size())
        return false;
    const LevelLimitChannel& entry = reported[static_cast<std::size_t>(channel_)];
    if (entry.upperHit == limits_.upperHit && entry.lowerHit == limits_.lowerHit)
        return false;
    limits_.upperHit = entry.upperHit;
    limits_.lowerHit = entry.lowerHit;
    return true;
}

void LevelLimitControl::sendLimits(bool upper, bool lower, const LimitChannelInfo& info,
                                   const Send& send) {
    // The range is recorded before the send check, so it counts as sent even without a send
    // function.
    sentRangeMv_ = info.rangeMv;
    if (!send)
        return;
    if (upper && limits_.upperOn)
        send(LimitMessage{true, millivoltsToRaw(limits_.upper, info.rangeMv), channel_});
    if (lower && limits_.lowerOn)
        send(LimitMessage{false, millivoltsToRaw(limits_.lower, info.rangeMv), channel_});
}

}  // namespace zivra
