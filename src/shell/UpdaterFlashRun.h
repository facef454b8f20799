#pragma once
// Called on the user-interface thread; the hooks it installs run on the updater's worker (the
// progress post) and on the session's receive thread (the boot-loader replies).
//
// A flashing run of the program: a FirmwareUpdater on a tab's DeviceSession. While it exists
// the session hands its boot-loader replies to the updater and reads its link with a 5 ms
// time-out; release() restores 150 ms and removes the hook.

#include <memory>

#include "firmware/FirmwareUpdater.h"
#include "shell/AppMessagePoster.h"
#include "shell/FlashRun.h"

namespace zivra {

class UpdaterFlashRun final : public FlashRun {
  public:
    static constexpr std::uint32_t kFlashReadTimeoutMs = 5;
    static constexpr std::uint32_t kNormalReadTimeoutMs = 150;

    UpdaterFlashRun(std::shared_ptr<DeviceSession> session,
                    std::shared_ptr<AppMessagePoster> poster,
                    FirmwareUpdater::Options options = {});
    ~UpdaterFlashRun() override;

    bool start(std::vector<std::uint8_t> image, std::int32_t targetVersion) override;
    void cancel() override { updater_->cancel(); }
    bool waitFinished(std::uint32_t timeoutMs) override {
        return updater_->waitFinished(timeoutMs);
    }
    bool isRunning() const override { return updater_->isRunning(); }
    State state() const override { return updater_->state(); }
    int progress() const override { return updater_->progress(); }
    std::wstring message() const override { return updater_->message(); }
    void release() override;

  private:
    const std::shared_ptr<DeviceSession> session_;
    const std::shared_ptr<FirmwareUpdater> updater_;
    bool released_ = false;
};

// Makes UpdaterFlashRuns for sessions that are DeviceSessions.
class UpdaterFlashRunFactory final : public FlashRunFactory {
  public:
    explicit UpdaterFlashRunFactory(std::shared_ptr<AppMessagePoster> poster,
                                    FirmwareUpdater::Options options = {})
        : poster_(std::move(poster)), options_(std::move(options)) {}
    std::shared_ptr<FlashRun> create(SessionHandle& session) override;

  private:
    std::shared_ptr<AppMessagePoster> poster_;
    FirmwareUpdater::Options options_;
};

}  // namespace zivra
