#pragma once
// The protocol conversation with one instrument over one TransportLink: identification,
// dispatch of what the instrument sends, and the public face of the session. What the
// instrument reported about itself is an InstrumentStatus, the channels and their samples a
// ChannelTable, the sending side a SessionSender.
//
// Threads: the transport's receive thread (onBytes, onLinkState), one identification worker
// per attempt, the sender's threads (see SessionSender.h), and the user-interface thread
// (controls, getters, lifecycle). The session lock is never held while a callback runs or
// while the sender is called. Always owned by shared pointer; transports reach it only through
// weak references.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/DeviceKey.h"
#include "engine/ChannelModel.h"
#include "engine/ChannelSnapshotSource.h"
#include "link/ChannelTable.h"
#include "link/InstrumentStatus.h"
#include "link/MessageFramer.h"
#include "link/SessionTiming.h"

namespace zivra {

class SessionSender;
class StopLatch;
class TransportLink;

enum class SessionState : int {
    Created = 0,
    Identifying = 1,
    Ready = 3,
    Failed = 4,
};

struct SessionStatistics {
    // 64-bit so that a session streaming for days never overflows its byte count.
    std::int64_t frames = 0;
    // Frames that brought samples to a calibrated channel (in continuous mode: such chunks).
    std::int64_t sampleFrames = 0;
    std::int64_t badChunks = 0;
    std::int64_t lastDataLength = 0;
    std::int64_t lastPoints = 0;
    std::int64_t receivedBytes = 0;
    std::int64_t sentOk = 0;
    std::int64_t sentFailed = 0;

    friend bool operator==(const SessionStatistics&, const SessionStatistics&) = default;
};

class DeviceSession : public std::enable_shared_from_this<DeviceSession>,
                      public ChannelSnapshotSource {
  public:
    static constexpr std::int32_t kMaxChannels = ChannelTable::kMaxChannels;

    using OpenLink = std::function<bool()>;
    using CloseLink = std::function<void()>;
    using ReadTimeoutHook = std::function<void(std::uint32_t)>;
    using SessionCallback = std::function<void(DeviceSession&)>;
    using BootLoaderCallback = std::function<void(const std::string&)>;

    DeviceSession(DeviceKey key, std::shared_ptr<TransportLink> transport,
                  SessionTiming timing = {});
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Callback installation; each replaces the previous one.
    void setOpenLink(OpenLink fn);
    void setCloseLink(CloseLink fn);
    void setReadTimeoutHook(ReadTimeoutHook fn);
    void setOnStateChanged(SessionCallback fn);
    void setOnData(SessionCallback fn);
    void setOnBootLoaderMessage(BootLoaderCallback fn);

    // Lifecycle (user-interface thread).
    void startIdentify();
    bool restartIdentify();
    void requestStartup();
    void stop();
    bool waitStopped(std::uint32_t milliseconds);

    // Transport side (receive thread).
    void onBytes(const char* data, std::size_t length);
    void onLinkState(bool up);

    // Sending and controls.
    bool enqueue(std::string text);
    bool stepRange(std::int32_t channel, bool up);
    bool stepTimebase(bool up);
    bool setChannelVisible(std::int32_t channel, bool visible);
    void setLinkReadTimeout(std::uint32_t milliseconds);
    void rearmRelayPoke();

    // Getters, each a read under the lock.
    const DeviceKey& key() const { return key_; }
    SessionState state() const;
    bool isReady() const;
    std::int32_t boardType() const;
    std::int32_t deviceNumber() const;
    std::int32_t firmwareVersion() const;
    std::int32_t channelCount() const;
    bool checkOnline() const;
    std::int32_t activeChannelCount() const;
    std::int32_t runState() const;
    std::wstring name() const;
    std::string lastText() const;
    std::wstring channelName(std::int32_t i) const;
    std::int32_t rangeIndex(std::int32_t i) const;
    // Channel i has a gain from a calibration report (and so receives samples).
    bool channelCalibrated(std::int32_t i) const;
    // A range report has been applied to channel i since its record exists.
    bool channelRangeReported(std::int32_t i) const;
    bool channelVisible(std::int32_t i) const;
    double sampleIntervalUs() const;
    // The instrument has reported its sample interval (which may be 0).
    bool sampleIntervalKnown() const;
    // Why identification refused the instrument, when it did so for a reason of its own (an
    // instrument this program cannot show); empty otherwise.
    std::string failureReason() const;
    double timePerDivUs() const;
    bool continuous() const;
    std::int32_t abnormalCount() const;
    SessionStatistics statistics() const;
    std::vector<ChannelModel> channelSnapshot() const override;
    // As channelSnapshot, but each channel's samples are only those rendered from codes the
    // instrument sent (the end of the frame; none before any came). What a capture reports,
    // where the screen may show a whole frame.
    std::vector<ChannelModel> receivedSnapshot() const;
    // As channelSnapshot, but each channel's samples are only those the last frame (in
    // continuous mode: the last chunk) brought: consecutive updates never share a sample. What
    // a recording writes.
    std::vector<ChannelModel> updateSnapshot() const;
    bool isRelay() const;
    const SessionTiming& timing() const { return timing_; }

  private:
    // What a change made under the lock leaves to do once the lock is released: messages to
    // queue and callbacks to call. Filled by the handlers, carried out by update() alone.
    struct Effects {
        bool identified = false;  // keep-alive on, LAN hello and first keep-alive
        bool keepAliveOff = false;
        std::int32_t startupBurstSlots = -1;  // >= 0: the start-up burst for that many slots
        std::int32_t channelBurstChannels = 0;
        bool stateChanged = false;
        bool dataChanged = false;
    };

    // Runs change(effects) under the session lock, then releases it and carries out the effects.
    // The one place where the lock is released to queue bursts and call callbacks.
    template <typename Change>
    void update(Change&& change);
    void carryOut(const Effects& effects);

    void identifyWorker();

    void dispatch(const std::string& text);
    // With the lock held (inside update).
    void identifyFrom(const nlohmann::json* message, Effects& effects);
    void applyReport(const nlohmann::json& message, Effects& effects);
    bool ingestChunk(std::string_view payload, bool countBad, Effects& effects);
    void planStartupBurst(Effects& effects);
    void planChannelBurst(Effects& effects);

    void notify(const SessionCallback DeviceSession::*callback);

    const DeviceKey key_;
    const std::shared_ptr<TransportLink> transport_;
    const SessionTiming timing_;
    std::unique_ptr<SessionSender> sender_;

    mutable std::mutex lock_;
    OpenLink openLink_;
    CloseLink closeLink_;
    ReadTimeoutHook readTimeoutHook_;
    SessionCallback onStateChanged_;
    SessionCallback onData_;
    BootLoaderCallback onBootLoaderMessage_;
    SessionState state_ = SessionState::Created;
    bool startupRequested_ = false;
    std::string lastText_;
    MessageFramer framer_;
    std::string rxText_;  // text buffer lent to onBytes (see there)
    std::thread identifyThread_;
    bool stopping_ = false;
    std::shared_ptr<StopLatch> stopped_;
    std::shared_ptr<StopLatch> openDone_;
    InstrumentStatus status_;
    ChannelTable channels_;
    bool channelBurstDone_ = false;
    bool startupBurstDone_ = false;
    std::int64_t receivedBytes_ = 0;
    std::string failureReason_;
};

}  // namespace zivra
