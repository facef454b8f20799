/*
 * Adapts a DeviceSession and the TransportLink under it to the shell's SessionHandle interface.
 * Nearly every call forwards straight to the session. The transport is used only to report whether
 * the link is open and as the weak link token. Update snapshots are taken by the data callback on
 * the worker and collect in a shared backlog while keepUpdates(true) is set; takeUpdates hands
 * them over on the user-interface thread.
 */
#pragma once
// Called on the user-interface thread; the callbacks it installs run on the session's workers.

#include <memory>

#include "link/TransportLink.h"
#include "shell/SessionHandle.h"
#include "shell/UpdateBacklog.h"

namespace zivra {

// A DeviceSession with the transport under it, as the shell holds it.
class LiveSession final : public SessionHandle {
  public:
    // The session must not be null, because every forwarder dereferences it unchecked. A null
    // transport is allowed: linkOpen is then false and linkToken is empty.
    LiveSession(std::shared_ptr<DeviceSession> session, std::shared_ptr<TransportLink> transport);

    const DeviceKey& key() const override { return session_->key(); }
    SessionState state() const override { return session_->state(); }
    std::int32_t deviceNumber() const override { return session_->deviceNumber(); }
    std::wstring name() const override { return session_->name(); }
    std::int32_t boardType() const override { return session_->boardType(); }
    std::int32_t firmwareVersion() const override { return session_->firmwareVersion(); }
    std::int32_t channelCount() const override { return session_->channelCount(); }
    std::wstring channelName(std::int32_t channel) const override;
    std::int32_t rangeIndex(std::int32_t channel) const override;
    double sampleIntervalUs() const override { return session_->sampleIntervalUs(); }
    double timePerDivUs() const override { return session_->timePerDivUs(); }
    std::int32_t runState() const override { return session_->runState(); }
    std::int32_t abnormalCount() const override { return session_->abnormalCount(); }
    SessionStatistics statistics() const override { return session_->statistics(); }
    std::string lastText() const override { return session_->lastText(); }
    std::vector<ChannelModel> channelSnapshot() const override;
    // While on, the data callback installed by setOnData pushes each update snapshot into the
    // backlog; takeUpdates returns what the backlog hands over.
    void keepUpdates(bool on) override { backlog_->keep(on); }
    std::vector<std::vector<ChannelModel>> takeUpdates() override { return backlog_->take(); }
    bool isRelay() const override { return session_->isRelay(); }
    bool linkOpen() const override;

    void startIdentify() override { session_->startIdentify(); }
    bool restartIdentify() override { return session_->restartIdentify(); }
    void requestStartup() override { session_->requestStartup(); }
    void stop() override { session_->stop(); }
    bool waitStopped(std::uint32_t milliseconds) override;
    bool enqueue(std::string text) override;
    bool stepRange(std::int32_t channel, bool up) override;
    bool stepTimebase(bool up) override { return session_->stepTimebase(up); }
    bool setChannelVisible(std::int32_t channel, bool visible) override;
    bool channelVisible(std::int32_t channel) const override;

    void setOnStateChanged(Notify fn) override;
    void setOnData(Notify fn) override;

    std::shared_ptr<DeviceSession> deviceSession() const override { return session_; }
    // Only a weak reference to the transport, typed as const void, so a holder can tell whether
    // the link still exists without using it or keeping it alive.
    std::weak_ptr<const void> linkToken() const override { return transport_; }

  private:
    // Both pointers are fixed for the handle's life, and ownership is shared, so the session and
    // its transport stay alive at least as long as this handle.
    const std::shared_ptr<DeviceSession> session_;
    const std::shared_ptr<TransportLink> transport_;
    // Shared with the data callback, which may outlive this handle on the session's worker.
    const std::shared_ptr<UpdateBacklog> backlog_ = std::make_shared<UpdateBacklog>();
};

}  // namespace zivra
