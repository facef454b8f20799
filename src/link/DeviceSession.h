#pragma once
// The protocol conversation with one instrument over one TransportLink.
//
// Threads: the transport's receive thread (onBytes, onLinkState), one identification worker
// per attempt, the sender thread for the session's whole life, a detached stop thread at its
// end, and the user-interface thread (controls, getters, lifecycle). The session lock is never
// held while a callback runs or while the queue's mutex is taken. Always owned by shared
// pointer; transports reach it only through weak references.

#include <atomic>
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
#include "link/ChunkDecoder.h"
#include "link/MessageFramer.h"
#include "link/SessionTiming.h"

namespace zivra {

class SendQueue;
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
    // Instruments of this family have a few channels; announcements beyond this are treated
    // as corrupt rather than allowed to size the channel tables.
    static constexpr std::int32_t kMaxChannels = 16;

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
    double timePerDivUs() const;
    bool continuous() const;
    std::int32_t abnormalCount() const;
    SessionStatistics statistics() const;
    std::vector<ChannelModel> channelSnapshot() const override;
    bool isRelay() const;
    const SessionTiming& timing() const { return timing_; }

  private:
    using Lock = std::unique_lock<std::mutex>;

    void identifyWorker();
    void senderLoop(std::shared_ptr<TransportLink> transport, std::shared_ptr<SendQueue> queue);

    void dispatch(const std::string& text);
    void handleIdentifying(const nlohmann::json* message, Lock& lock);
    void handleReport(const nlohmann::json& message, Lock& lock);
    void sendStartupBurst();
    void sendChannelBurst();
    void notifyStateChanged();
    void notifyData();

    // Data path, all called with the lock held; decodeChunk may release it. With countBad false a
    // malformed chunk changes nothing and decodeChunk returns false (the caller retries it the
    // general way); otherwise it returns true.
    bool rebuildChannels();
    void applyScale(std::int32_t i);
    bool decodeChunk(std::string_view text, Lock& lock, bool countBad);

    const DeviceKey key_;
    const std::shared_ptr<TransportLink> transport_;
    const SessionTiming timing_;

    mutable std::mutex lock_;
    OpenLink openLink_;
    CloseLink closeLink_;
    ReadTimeoutHook readTimeoutHook_;
    SessionState state_ = SessionState::Created;
    bool startupRequested_ = false;
    std::wstring name_;
    std::int32_t deviceNumber_ = 0;
    std::int32_t boardType_ = 0;
    std::int32_t firmwareVersion_ = -1;
    std::int32_t channelCount_ = 0;
    bool checkOnline_ = false;
    std::int32_t pointsPerScreen_ = 600;
    std::int32_t runState_ = 0;
    std::string lastText_;
    MessageFramer framer_;
    std::string rxText_;  // text buffer lent to onBytes (see there)
    std::thread identifyThread_;
    std::shared_ptr<SendQueue> sendQueue_;
    std::shared_ptr<StopLatch> senderExited_;
    std::thread senderThread_;
    std::atomic<bool> sendClosed_{false};
    std::atomic<bool> alive_{false};
    bool stopping_ = false;
    std::shared_ptr<StopLatch> stopped_;
    std::shared_ptr<StopLatch> openDone_;
    std::vector<ChannelModel> channels_;
    SessionCallback onStateChanged_;
    SessionCallback onData_;
    BootLoaderCallback onBootLoaderMessage_;
    std::vector<std::int32_t> channelTypes_;
    std::int32_t activeChannels_ = 0;
    std::vector<std::int32_t> rangeIndex_;
    std::vector<bool> rangeReported_;
    std::vector<std::int32_t> gain_;
    std::vector<std::int32_t> zeroCode_;
    bool continuous_ = false;
    bool channelBurstDone_ = false;
    bool startupBurstDone_ = false;
    SessionStatistics statistics_;
    double sampleIntervalUs_ = 0.0;
    std::int32_t abnormalCount_ = 0;
    // Decoded codes of the chunk being dealt out; kept so that streaming does not allocate.
    ChunkDecoder::Planes chunkPlanes_;
};

}  // namespace zivra
