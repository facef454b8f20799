/*
 * Feeds a session's frames into a DeviceMeasurements and copies what it shows into a
 * MeasureReport. collect waits on the SessionWaiter for each new frame, then snapshots the
 * channels and the sample interval. It resizes the measurements to the snapshot's channel count,
 * reports the ranges and feeds the frame. fill then rewrites the report from the measurements and
 * that snapshot. Because fill runs after every frame, an early stop leaves the values of the last
 * frame that was fed.
 */
#include "cli/MeasureCommand.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/DeviceMeasurements.h"
#include "engine/MeasureCards.h"

namespace zivra {
namespace {

// The window's first (and only) device tab.
constexpr std::int32_t kTabId = 1;

// report.channel must be set before this runs. When the channel is past the snapshot, pwm, levels
// and lastFrame go back to defaults, but channelName, rangeIndex and mvPerDiv keep what an earlier
// frame wrote.
void fill(MeasureReport& report, const DeviceMeasurements& measurements,
          const std::vector<ChannelModel>& snapshot, double intervalUs) {
    // A negative channel wraps to a huge size_t here, so it fails the bound check and counts as
    // not found.
    const auto at = static_cast<std::size_t>(report.channel);
    report.sampleIntervalUs = intervalUs;
    report.channelFound = at < snapshot.size();
    // The trackers list is bounded separately, so a channel can be found and still get a default
    // PwmTracker.
    report.pwm = report.channelFound && at < measurements.trackers().size()
                     ? measurements.trackers()[at]
                     : PwmTracker{};
    report.levels = report.channelFound ? measurements.levels() : PeakMeanResult{};
    std::vector<std::wstring> names;
    for (const ChannelModel& c : snapshot)
        names.push_back(c.name);
    if (report.channelFound) {
        const ChannelModel& c = snapshot[at];
        report.channelName = c.name;
        report.rangeIndex = c.rangeIndex;
        report.mvPerDiv = c.mvPerDiv;
        report.lastFrame = levelStats(c.samples, c.mvPerDiv);
    } else {
        report.lastFrame = {};
    }
    const DeviceMeasureView view = measurements.view(names);
    MeasureCardInputs in;
    in.currentTab = kTabId;
    in.cursorCardsTab = kTabId;
    in.device = &view;
    // in.device points at the local view, which ends when fill returns; only the built cards are
    // kept.
    report.cards = buildMeasureCards(in).cards;
}

}  // namespace

SessionWaiter::Result MeasureCommand::collect(SessionWaiter& waiter, const DeviceSession& session,
                                              std::int32_t channel, int frames,
                                              SessionWaiter::Clock::time_point deadline,
                                              MeasureReport& report) {
    // Only channel is set up front: if the first wait fails, frames and the other fields keep
    // whatever the caller put in.
    report.channel = channel;
    DeviceMeasurements measurements;
    measurements.switches = MeasureSwitches{channel, true, true, true};
    SessionWaiter::Result result;
    // Starting at Done makes frames <= 0 return Done without waiting.
    result.outcome = SessionWaiter::Outcome::Done;
    result.stage = SessionWaiter::Stage::Done;
    std::int64_t seen = waiter.frameCount() + 1;  // the frame in progress may lack its start
    for (int k = 0; k < frames; ++k) {
        result = waiter.waitForFrameCount(seen, deadline);
        if (result.outcome != SessionWaiter::Outcome::Done)
            break;
        const std::vector<ChannelModel> snapshot = session.receivedSnapshot();
        const double intervalUs = session.sampleIntervalUs();
        seen = waiter.frameCount();

        // The count is clamped to the int32 range that resize takes.
        const auto count = static_cast<std::int32_t>(
            std::min<std::size_t>(snapshot.size(), std::numeric_limits<std::int32_t>::max()));
        measurements.resize(count);
        std::vector<std::int32_t> ranges;
        for (const ChannelModel& c : snapshot)
            ranges.push_back(c.mvPerDiv);
        measurements.rangesReported(ranges);
        // resize and rangesReported come first, so the measurements match this frame's channel
        // count and ranges before it is fed.
        measurements.feedFrame(snapshot, intervalUs);
        // The measurements clamp the channel when the instrument reports fewer; the command
        // reports the asked-for one regardless (as missing then), never another.
        measurements.switches.channel = channel;
        report.frames = k + 1;
        fill(report, measurements, snapshot, intervalUs);
    }
    return result;
}

}  // namespace zivra
