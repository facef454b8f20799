#pragma once
// Runs on the user-interface thread only.
//
// The cloud login: the login state and its transitions, logins started from the settings page
// or automatically at start-up with the saved account, the account server's replies, logout,
// the account's devices handed to the device list, and the settings page's opening and
// closing. The state is shown on the settings page and in the top bar after every change;
// the account's devices reach the device list through the network reach, which asks
// accountDeviceIds().

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/AccountService.h"
#include "shell/DeviceController.h"
#include "shell/SettingsPageView.h"
#include "ui/LoginState.h"
#include "ui/SettingsPanelLayout.h"

namespace zivra {

class AccountController {
  public:
    struct Collaborators {
        AccountService& service;
        DeviceController& devices;
        SettingsPageView& view;
        // Closes the other page of the content area (the firmware page).
        std::function<void()> closeOtherPages;
        // Cancels the cloud rendezvous and forgets the cloud attempt (a login starts, is
        // accepted or ends); nothing without the network.
        std::function<void()> resetCloud;
    };

    explicit AccountController(Collaborators c);
    AccountController(const AccountController&) = delete;
    AccountController& operator=(const AccountController&) = delete;

    // Start-up: the saved account goes to the page and, when there is one, logs in.
    void startUp();
    // Does nothing for an empty account.
    void startLogin(const std::wstring& account, const std::wstring& password);
    // WM_APP_ACCOUNT_REPLY.
    void onReply();
    // The settings page's buttons.
    void onAction(SettingsAction action);
    void logout();

    void openPage();
    void closePage();
    bool pageShown() const { return c_.devices.settingsPageShown; }

    LoginState loginState() const { return state_; }
    int deviceCount() const { return deviceCount_; }
    int retryAfterSeconds() const { return retryAfterSeconds_; }
    const std::wstring& account() const { return account_; }
    const std::vector<std::int32_t>& accountDeviceIds() const { return deviceIds_; }

  private:
    void show();
    void resetCloud();

    Collaborators c_;
    LoginState state_ = LoginState::NotLoggedIn;
    int deviceCount_ = 0;
    int retryAfterSeconds_ = 0;
    std::wstring account_;
    // Kept only while the login is out, to be saved when it is accepted.
    std::wstring password_;
    std::vector<std::int32_t> deviceIds_;
};

}  // namespace zivra
