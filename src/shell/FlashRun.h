#pragma once
// Called on the user-interface thread.
//
// One flashing run as the firmware page drives it: start, cancel, its reported state, and the
// release of the session it borrowed. The program's runs are FirmwareUpdaters on the tab's
// DeviceSession (UpdaterFlashRun); tests script them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmwareUpdater.h"
#include "shell/SessionHandle.h"

namespace zivra {

class FlashRun {
  public:
    using State = FirmwareUpdater::State;

    virtual ~FlashRun() = default;
    // False when the run refused to start (it then reports why through message()).
    virtual bool start(std::vector<std::uint8_t> image, std::int32_t targetVersion) = 0;
    virtual void cancel() = 0;
    // Until the run ended (true) or the time passed (false).
    virtual bool waitFinished(std::uint32_t timeoutMs) = 0;
    virtual bool isRunning() const = 0;
    virtual State state() const = 0;
    virtual int progress() const = 0;
    virtual std::wstring message() const = 0;
    // Gives the session back as it was before the run: its usual read time-out, no boot-loader
    // hook. Called once, when the page lets the run go.
    virtual void release() = 0;
};

class FlashRunFactory {
  public:
    virtual ~FlashRunFactory() = default;
    // A run on the session, prepared to flash (its progress posts WM_APP_FW_PROGRESS); null
    // when the session cannot flash.
    virtual std::shared_ptr<FlashRun> create(SessionHandle& session) = 0;
};

}  // namespace zivra
