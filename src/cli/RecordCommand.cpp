/*
 * Records frames of a running session into a record file. record() describes the session as a
 * RecordDevice and opens a recorder through Recording::start. It then installs a frame tap that
 * copies each counted frame into a shared queue on the receive thread. Meanwhile this thread waits
 * with waitForTapped, drains the queue and appends each frame with Recording::appendFrame. Once
 * installed, the tap is removed before each return. RecordOutcome turns the result into aligned
 * plain lines or a one-line JSON object.
 */
#include "cli/RecordCommand.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/Recording.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

// Frames copied on the receive thread, written on the command's thread.
struct FrameQueue {
    // Guards frames. The queue is reached through a shared_ptr that the tap captures, so it lives
    // as long as any copy of the tap.
    std::mutex mutex;
    std::deque<std::vector<ChannelModel>> frames;
};

// Pads "Label:" with spaces to 18 characters so values line up: "File:" is 5 characters and gets
// 13 spaces. resize also cuts a longer label to 18.
void line(std::string& out, const char* label, const std::string& value) {
    std::string head = std::string(label) + ":";
    head.resize(18, ' ');
    out += head + value + "\n";
}

}  // namespace

SessionWaiter::Result RecordCommand::record(SessionWaiter& waiter, DeviceSession& session,
                                            std::int32_t channel, int frames,
                                            const std::wstring& folder,
                                            SessionWaiter::Clock::duration frameTimeout,
                                            RecordOutcome& outcome) {
    // This Done is returned as it is when the recorder cannot start or frames is 0 or less.
    // Otherwise the last wait's result replaces it.
    SessionWaiter::Result result;
    result.outcome = SessionWaiter::Outcome::Done;
    result.stage = SessionWaiter::Stage::Done;

    RecordDevice device;
    device.ready = session.isReady();
    device.name = session.name();
    device.deviceNumber = session.deviceNumber();
    device.sampleIntervalUs = session.sampleIntervalUs();
    device.channels = session.channelSnapshot();
    std::int32_t recordChannel = channel;
    RecordStart start = Recording::start(device, recordChannel, folder);
    if (!start.recorder) {
        outcome.notice = start.notice;
        return result;
    }
    CsvRecorder& recorder = *start.recorder;
    outcome.path = recorder.path();
    // The name is looked up only when the channel is before the snapshot's end; otherwise
    // channelName stays empty.
    if (recordChannel < static_cast<std::int32_t>(device.channels.size()))
        outcome.channelName = device.channels[static_cast<std::size_t>(recordChannel)].name;

    auto queue = std::make_shared<FrameQueue>();
    // Runs on the receive thread. It copies the frame outside the lock and holds the mutex only to
    // push, so no file work happens there.
    waiter.setFrameTap([queue](DeviceSession& s) {
        std::vector<ChannelModel> snapshot = s.updateSnapshot();
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->frames.push_back(std::move(snapshot));
    });

    // The first tapped frame may have started before the channels were calibrated.
    bool skipFirst = true;
    // Starting from the current count means only frames tapped after the tap was installed end the
    // first wait.
    std::int64_t seen = waiter.tappedCount();
    while (outcome.frames < frames) {
        // Each wait gets a fresh deadline, so frameTimeout limits the gap between frames, not the
        // whole recording. Failed, TimedOut or Interrupted ends the loop and goes on to close the
        // file.
        result = waiter.waitForTapped(seen, SessionWaiter::Clock::now() + frameTimeout);
        if (result.outcome != SessionWaiter::Outcome::Done)
            break;
        // Several frames may have been tapped during one wait; all of them are already in the
        // queue.
        seen = waiter.tappedCount();
        std::deque<std::vector<ChannelModel>> arrived;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            // Swapping under the lock leaves the tap an empty deque to fill and lets appending run
            // without the mutex.
            arrived.swap(queue->frames);
        }
        for (auto& frame : arrived) {
            // Drops only the first frame ever drained, across all batches.
            if (skipFirst) {
                skipFirst = false;
                continue;
            }
            // Frames that arrived in the same batch beyond the requested count are not written.
            if (outcome.frames >= frames)
                break;
            // A non-empty notice means the frame could not be written. The tap is then removed and
            // the loop stops.
            const std::wstring notice = Recording::appendFrame(recorder, frame, recordChannel);
            outcome.rows = recorder.rows();
            if (!notice.empty()) {
                outcome.notice = notice;
                waiter.setFrameTap({});
                return result;
            }
            ++outcome.frames;
        }
    }
    waiter.setFrameTap({});
    // close() reports whether the file was completed; rows is read again after closing.
    const bool complete = recorder.close();
    outcome.rows = recorder.rows();
    if (!complete)
        outcome.notice = Recording::writeFailedNotice(outcome.path, outcome.rows);
    return result;
}

std::string RecordOutcome::plain() const {
    std::string out;
    line(out, "File", wideToUtf8(path));
    line(out, "Rows", std::to_string(rows));
    return out;
}

std::string RecordOutcome::json() const {
    nlohmann::json out = nlohmann::json::object();
    out["path"] = wideToUtf8(path);
    out["rows"] = rows;
    out["frames"] = frames;
    out["channel"] = wideToUtf8(channelName);
    // Compact output; invalid UTF-8 is replaced rather than throwing. The newline ends the record.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace zivra
