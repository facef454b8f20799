#pragma once
// Runs on the user-interface thread only.
//
// The firmware page's controller: its state (device, versions, selection, download, the
// flashing run), the reactions to the panel's clicks and to the firmware workers' messages,
// the questions before a downgrade or a re-flash, and the model the panel shows, rebuilt after
// every change. The page takes the main window's content area while it is open.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmwareTypes.h"
#include "shell/DeviceController.h"
#include "shell/FirmwarePageView.h"
#include "shell/FirmwareServer.h"
#include "shell/FlashRun.h"
#include "ui/FwPanelModel.h"

namespace zivra {

struct FirmwarePageState {
    bool pageOpen = false;
    std::int32_t boardType = -1;
    std::int32_t currentVersion = -1;
    std::int32_t selectedVersion = -1;
    std::int32_t targetVersion = -1;
    std::vector<FirmwareEntry> list;
    FirmwareEntry selectedEntry;
    bool downloading = false;
    bool cancelRequested = false;
    bool inBootLoader = false;
    bool listLoading = false;
    std::wstring listMessage;
    bool listMessageIsError = false;
    std::wstring status;
    std::wstring deviceTitle;
    std::wstring deviceDetail;
    std::vector<std::uint8_t> image;
    std::shared_ptr<FlashRun> updater;
};

class FirmwarePage {
  public:
    struct Collaborators {
        DeviceController& devices;
        FirmwareServer& server;
        FlashRunFactory& flasher;
        FirmwarePageView& view;
        // Closes the other page of the content area (the settings page).
        std::function<void()> closeOtherPages;
    };

    // The board type of a device in its boot loader.
    static constexpr std::int32_t kBootLoaderBoard = 6;
    // How long closing the program waits for a running flash to end after cancelling it.
    static constexpr std::uint32_t kShutdownWaitMs = 3000;

    explicit FirmwarePage(Collaborators c);
    FirmwarePage(const FirmwarePage&) = delete;
    FirmwarePage& operator=(const FirmwarePage&) = delete;

    void open();
    void close();
    void refresh();
    bool isOpen() const { return s_.pageOpen; }

    // The panel's clicks.
    void onAction(FwPanelAction action, std::int32_t value);
    // WM_APP_FW_LIST, WM_APP_FW_DOWNLOAD, WM_APP_FW_PROGRESS.
    void onListMessage();
    void onDownloadMessage();
    void onProgressMessage();

    // The main window goes: a running flash is cancelled, waited for up to 3 s and released.
    // True when nothing was left running.
    bool shutdown();

    const FirmwarePageState& state() const { return s_; }
    const FwPanelModel& model() const { return model_; }

  private:
    void reset();
    void startDownload();
    void beginFlashing(std::int32_t target);
    void releaseUpdater();
    void updateDeviceTexts(const DeviceTab& tab);
    void buildModel();

    Collaborators c_;
    FirmwarePageState s_;
    FwPanelModel model_;
};

}  // namespace zivra
