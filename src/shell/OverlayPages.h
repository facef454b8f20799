#pragma once
// Runs on the user-interface thread only. Windows only.
//
// The main window's two overlay pages with everything behind them: the firmware page (its
// window, the firmware server client, the flashing runs and the page's controller), the
// settings page (its window with the edit fields, the account client and the login
// controller), and the top bar's screenshot command. The main window creates it with its
// children, places its two windows, and forwards the top bar's actions, the application
// messages of these workers, the tick and shutdown to it.

#include <windows.h>

#include <memory>
#include <string>

#include "account/AccountClient.h"
#include "display/MeasureBar.h"
#include "firmware/FirmwareServerClient.h"
#include "shell/AccountController.h"
#include "shell/DeviceController.h"
#include "shell/FirmwarePage.h"
#include "shell/ScreenshotCommand.h"
#include "shell/SystemAccountService.h"
#include "shell/SystemFirmwareServer.h"
#include "shell/UpdaterFlashRun.h"
#include "ui/FwUpdatePanel.h"
#include "ui/SettingsPanel.h"
#include "ui/TopBarView.h"

namespace zivra {

class OverlayPages final : private FirmwarePageView, private SettingsPageView {
  public:
    struct Collaborators {
        DeviceController& devices;
        std::shared_ptr<AppMessagePoster> poster;
        TopBarView& topBar;
        MeasureBar& measureBar;
        // The network's cloud reset (logins); empty without the network.
        std::function<void()> resetCloud;
    };

    explicit OverlayPages(Collaborators c);
    OverlayPages(const OverlayPages&) = delete;
    OverlayPages& operator=(const OverlayPages&) = delete;
    ~OverlayPages() override;

    // Start-up, after the top bar, the left panel and the waveform view: the firmware page and
    // its server client, the settings page and the account client, then the saved account
    // (logging in with it when there is one). False when a window could not be created.
    bool create(HWND mainWindow, int firmwareId, int settingsId);

    FwUpdatePanel& firmwareWindow() { return firmwareWindow_; }
    SettingsPanel& settingsWindow() { return settingsWindow_; }

    // The top bar's actions.
    void openFirmware();
    void openSettings();
    void screenshot(const std::wstring& recordFolder) { screenshot_.take(recordFolder); }

    // WM_APP_FW_PROGRESS, WM_APP_FW_LIST, WM_APP_FW_DOWNLOAD, WM_APP_ACCOUNT_REPLY.
    void onFirmwareProgress() { firmware_.onProgressMessage(); }
    void onFirmwareList() { firmware_.onListMessage(); }
    void onFirmwareDownload() { firmware_.onDownloadMessage(); }
    void onAccountReply() { account_.onReply(); }
    // The one-second tick.
    void onTick() { screenshot_.onTick(); }

    // Closing: the firmware server client, the account client, then a running flash
    // (cancelled, waited for up to 3 s). Afterwards nothing of these runs.
    void shutdown();

    const FirmwarePage& firmware() const { return firmware_; }
    const AccountController& account() const { return account_; }

  private:
    // FirmwarePageView
    void showFirmwareModel(const FwPanelModel& model) override;
    bool confirmFirmware(const std::wstring& question) override;
    // SettingsPageView
    void setCredentials(const std::wstring& account, const std::wstring& password) override;
    std::wstring enteredAccount() const override { return settingsWindow_.account(); }
    std::wstring enteredPassword() const override { return settingsWindow_.password(); }
    void setLoginState(LoginState state, int deviceCount, int retrySeconds) override;
    void setTopBarLogin(int display, int deviceCount) override;

    void warn(const std::wstring& message);
    // Keys go to the main window again once the settings page is hidden.
    void focusAfterPages();

    Collaborators c_;
    HWND main_ = nullptr;
    bool shutDown_ = false;

    FirmwareServerClient firmwareClient_;
    SystemFirmwareServer firmwareServer_{firmwareClient_};
    UpdaterFlashRunFactory flasher_;
    AccountClient accountClient_;
    SystemAccountService accountService_{accountClient_};

    FirmwarePage firmware_;
    AccountController account_;
    ScreenshotCommand screenshot_;

    // Windows last: they go first, before the controllers their callbacks reach.
    FwUpdatePanel firmwareWindow_;
    SettingsPanel settingsWindow_;
};

}  // namespace zivra
