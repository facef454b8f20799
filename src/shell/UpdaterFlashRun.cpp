// Runs on the user-interface thread; see the header for the hooks.
#include "shell/UpdaterFlashRun.h"

#include "link/DeviceSession.h"

namespace zivra {

UpdaterFlashRun::UpdaterFlashRun(std::shared_ptr<DeviceSession> session,
                                 std::shared_ptr<AppMessagePoster> poster,
                                 FirmwareUpdater::Options options)
    : session_(std::move(session)),
      updater_(std::make_shared<FirmwareUpdater>(session_, std::move(options))) {
    // Worker threads: post and nothing else.
    updater_->setProgressCallback(
        [poster = std::move(poster)](FirmwareUpdater::State, int, const std::wstring&) {
            if (poster)
                poster->post(AppMessage::FwProgress, 0);
        });
    // The session's receive thread: held weakly, so a reply after the run is gone goes nowhere.
    std::weak_ptr<FirmwareUpdater> weak = updater_;
    session_->setOnBootLoaderMessage([weak](const std::string& text) {
        if (const auto updater = weak.lock())
            updater->deliver(text);
    });
    session_->setLinkReadTimeout(kFlashReadTimeoutMs);
}

UpdaterFlashRun::~UpdaterFlashRun() {
    // The page releases its runs; a run dropped without that still gives the session back.
    release();
}

bool UpdaterFlashRun::start(std::vector<std::uint8_t> image, std::int32_t targetVersion) {
    return updater_->start(std::move(image), targetVersion);
}

void UpdaterFlashRun::release() {
    if (released_)
        return;
    released_ = true;
    session_->setLinkReadTimeout(kNormalReadTimeoutMs);
    session_->setOnBootLoaderMessage({});
}

std::shared_ptr<FlashRun> UpdaterFlashRunFactory::create(SessionHandle& session) {
    std::shared_ptr<DeviceSession> device = session.deviceSession();
    if (!device)
        return nullptr;
    return std::make_shared<UpdaterFlashRun>(std::move(device), poster_, options_);
}

}  // namespace zivra
