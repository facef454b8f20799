#pragma once
// The level limits of one device tab: which channel is watched, its limit record, and what is
// sent to the instrument when. The instrument stores limits as raw screen units, which depend
// on the range, so they are sent again after the watched channel's range changes. Messages go
// through a function the caller supplies. Runs on the user-interface thread (the main window).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/LevelLimitChannel.h"

namespace zivra {

// What the limits need to know of one device channel.
struct LimitChannelInfo {
    std::int32_t rangeMv = 1000;  // range value; 1000 when the range index is out of the table
    std::int32_t zeroPos = 200;   // zero position in the display list; 200 when it has none

    friend bool operator==(const LimitChannelInfo&, const LimitChannelInfo&) = default;
};

// One set-upper-limit or set-lower-limit message for the instrument.
struct LimitMessage {
    bool upper = true;
    std::int32_t raw = 0;  // the limit in screen units at the range it was sent for
    std::int32_t channel = 0;

    friend bool operator==(const LimitMessage&, const LimitMessage&) = default;
};

class LevelLimitControl {
  public:
    using Send = std::function<void(const LimitMessage&)>;

    // The left panel's limit buttons.
    enum class Action { ToggleUpper, UpperUp, UpperDown, ToggleLower, LowerUp, LowerDown };
    static constexpr std::int32_t kStepMv = 100;

    // openedRangeMv: the limit channel's range when the tab was opened, taken as last sent.
    explicit LevelLimitControl(std::int32_t openedRangeMv = 1000);

    std::int32_t channel() const { return channel_; }
    const LevelLimitChannel& limits() const { return limits_; }
    bool initialised() const { return initialised_; }
    std::int32_t sentRangeMv() const { return sentRangeMv_; }

    // For the waveform view: one entry per channel, only the limit channel's filled in.
    std::vector<LevelLimitChannel> viewList(std::int32_t channelCount) const;

    // Before the left panel shows the limits: clamps the limit channel into the channels
    // (a moved channel loses its hits) and, the first time channels are known, sets the
    // defaults for its range.
    void refresh(std::span<const LimitChannelInfo> channels);

    // Watches another channel: clamped, hits cleared, nothing sent.
    void chooseChannel(std::int32_t index, std::span<const LimitChannelInfo> channels);

    // A limit button: changes the record, keeps it within its bounds and sends what the button
    // affects (a toggle sends both limits; each limit is only ever sent while it is on).
    // Nothing happens before the channels are known.
    void apply(Action action, std::span<const LimitChannelInfo> channels, const Send& send);

    // A limit line dragged to valueMv in the view. Only the limit channel's line counts; returns
    // whether the drag was taken (then the view needs the list again).
    bool commitDrag(std::int32_t channel, bool upper, std::int32_t valueMv,
                    std::span<const LimitChannelInfo> channels, const Send& send);

    // The instrument reported new settings: refresh, and when the limit channel's range differs
    // from the one last sent, send both limits again. Returns true when they were sent again
    // (the view then needs the list again).
    bool settingsChanged(std::span<const LimitChannelInfo> channels, const Send& send);

    // The view's hit report: copies the limit channel's two hit flags when the list has an entry
    // for it. Returns whether they changed.
    bool takeHits(std::span<const LevelLimitChannel> reported);

  private:
    void clampChannel(std::int32_t index, std::int32_t count);
    void sendLimits(bool upper, bool lower, const LimitChannelInfo& info, const Send& send);

    std::int32_t channel_ = 0;
    LevelLimitChannel limits_;
    bool initialised_ = false;
    std::int32_t sentRangeMv_;
};

}  // namespace zivra
