#pragma once
// Called on the user-interface thread, except that the two callbacks installed here run on the
// session's worker threads.
//
// What the shell asks of one instrument session. Tabs and port probes hold their session
// through this interface, so the controllers are tested with scripted sessions; the program's
// sessions are DeviceSessions (LiveSession). Getters are single reads under the session's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/DeviceKey.h"
#include "engine/ChannelModel.h"
#include "link/DeviceSession.h"

namespace zivra {

class SessionHandle {
  public:
    using Notify = std::function<void()>;

    virtual ~SessionHandle() = default;

    virtual const DeviceKey& key() const = 0;
    virtual SessionState state() const = 0;
    virtual std::int32_t deviceNumber() const = 0;
    virtual std::wstring name() const = 0;
    virtual std::int32_t boardType() const = 0;
    // The instrument's firmware version code; -1 when it did not report one.
    virtual std::int32_t firmwareVersion() const { return -1; }
    virtual std::int32_t channelCount() const = 0;
    virtual std::wstring channelName(std::int32_t channel) const = 0;
    virtual std::int32_t rangeIndex(std::int32_t channel) const = 0;
    virtual double sampleIntervalUs() const = 0;
    virtual double timePerDivUs() const = 0;
    virtual std::int32_t runState() const = 0;
    virtual std::int32_t abnormalCount() const = 0;
    virtual SessionStatistics statistics() const = 0;
    virtual std::string lastText() const = 0;
    virtual std::vector<ChannelModel> channelSnapshot() const = 0;
    // While on, the samples each update brought are kept for takeUpdates (what a recording
    // writes); turning it on or off drops what was kept.
    virtual void keepUpdates(bool on) = 0;
    // The updates kept since the last call, oldest first.
    virtual std::vector<std::vector<ChannelModel>> takeUpdates() = 0;
    virtual bool isRelay() const = 0;
    // The transport's isOpen.
    virtual bool linkOpen() const = 0;

    virtual void startIdentify() = 0;
    virtual bool restartIdentify() = 0;
    virtual void requestStartup() = 0;
    virtual void stop() = 0;
    virtual bool waitStopped(std::uint32_t milliseconds) = 0;
    // False when the session refused the message.
    virtual bool enqueue(std::string text) = 0;
    virtual bool stepRange(std::int32_t channel, bool up) = 0;
    virtual bool stepTimebase(bool up) = 0;
    virtual bool setChannelVisible(std::int32_t channel, bool visible) = 0;
    // Whether a channel is drawn; true for channels the session does not have.
    virtual bool channelVisible(std::int32_t channel) const {
        const std::vector<ChannelModel> channels = channelSnapshot();
        return channel < 0 || static_cast<std::size_t>(channel) >= channels.size() ||
               channels[static_cast<std::size_t>(channel)].visible;
    }

    // Each replaces the previous callback; the callbacks run on worker threads.
    virtual void setOnStateChanged(Notify fn) = 0;
    virtual void setOnData(Notify fn) = 0;

    // The DeviceSession behind this handle, for views that take snapshots themselves; empty for
    // sessions that are not DeviceSessions (test doubles).
    virtual std::shared_ptr<DeviceSession> deviceSession() const = 0;

    // Expires once nothing holds the link under the session any more: the session's stop
    // sequence, which runs on a thread of its own, has let it go. Empty for sessions without
    // such a link.
    virtual std::weak_ptr<const void> linkToken() const { return {}; }

    bool isReady() const { return state() == SessionState::Ready; }
};

}  // namespace zivra
