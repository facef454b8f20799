// Runs on the user-interface thread only.
#include "shell/AccountController.h"

#include "common/TextConv.h"

namespace zivra {

// The collaborators are taken by value; the service, device controller and view are references
// inside them and must outlive this controller.
AccountController::AccountController(Collaborators c) : c_(std::move(c)) {}

// Both the settings page and the top bar get the same state and device count, so a change to
// state_, deviceCount_ or retryAfterSeconds_ reaches the screen only once this is called.
void AccountController::show() {
    c_.view.setLoginState(state_, deviceCount_, retryAfterSeconds_);
    c_.view.setTopBarLogin(topBarLoginDisplay(state_), deviceCount_);
}

// Without a resetCloud callback this does nothing.
void AccountController::resetCloud() {
    if (c_.resetCloud)
        c_.resetCloud();
}

void AccountController::startUp() {
    // The saved account fills the page's fields before any login, so they show it even when the
    // login then fails; an empty tel means no saved account, and the page shows the not-logged-in
    // state instead.
    const ProfileSettings::Account saved = c_.devices.settings().account();
    c_.view.setCredentials(saved.tel, saved.password);
    if (!saved.tel.empty()) {
        startLogin(saved.tel, saved.password);
        return;
    }
    state_ = LoginState::NotLoggedIn;
    show();
}

void AccountController::startLogin(const std::wstring& account, const std::wstring& password) {
    if (account.empty())
        return;
    // The cloud attempt is reset and LoggingIn is shown before the request goes out; account_ and
    // password_ are kept so that onReply can save them when the login is accepted.
    resetCloud();
    account_ = account;
    password_ = password;
    state_ = LoginState::LoggingIn;
    show();
    c_.service.requestLogin(wideToUtf8(account), wideToUtf8(password));
}

void AccountController::onReply() {
    AccountReply reply;
    // Nothing happens when no finished reply is waiting.
    if (!c_.service.takeReply(reply))
        return;
    switch (reply.outcome) {
        case LoginOutcome::Accepted:
            state_ = LoginState::LoggedIn;
            deviceCount_ = reply.deviceCount;
            retryAfterSeconds_ = 0;
            resetCloud();
            // The new device ids must be in place before refreshDeviceList, because the network
            // reach reads them through accountDeviceIds() during that refresh.
            deviceIds_.assign(reply.deviceIds.begin(), reply.deviceIds.end());
            c_.devices.refreshDeviceList();
            // Kept protected for the current user; a failure to protect stores nothing.
            c_.devices.settings().saveAccount(account_, password_);
            break;
        case LoginOutcome::Rejected:
            state_ = LoginState::WrongCredentials;
            break;
        case LoginOutcome::Throttled:
            state_ = LoginState::TooFrequent;
            // Only a throttled reply sets the retry delay; the rejected and no-server outcomes
            // leave deviceCount_ and retryAfterSeconds_ as they were.
            retryAfterSeconds_ = reply.retryAfterSeconds;
            break;
        case LoginOutcome::NoServer:
            state_ = LoginState::ServerNotFound;
            break;
    }
    password_.clear();
    show();
}

void AccountController::onAction(SettingsAction action) {
    switch (action) {
        case SettingsAction::Login:
            // A press while a login is already out is ignored, so at most one request is pending.
            if (state_ != LoginState::LoggingIn)
                startLogin(c_.view.enteredAccount(), c_.view.enteredPassword());
            return;
        case SettingsAction::Logout:
            logout();
            return;
        case SettingsAction::Close:
            closePage();
            return;
    }
}

void AccountController::logout() {
    // The ids are cleared before the refresh so the account's devices leave the list; the saved
    // account in the settings is left as it is, and the page keeps the entered account with a
    // blank password.
    deviceIds_.clear();
    resetCloud();
    state_ = LoginState::NotLoggedIn;
    deviceCount_ = 0;
    c_.view.setCredentials(c_.view.enteredAccount(), L"");
    c_.devices.refreshDeviceList();
    show();
}

void AccountController::openPage() {
    // Opening a page that is already shown only redraws the state; otherwise the firmware page is
    // closed first and the saved account is reloaded into the fields.
    if (c_.devices.settingsPageShown) {
        show();
        return;
    }
    if (c_.closeOtherPages)
        c_.closeOtherPages();
    c_.devices.settingsPageShown = true;
    const ProfileSettings::Account saved = c_.devices.settings().account();
    c_.view.setCredentials(saved.tel, saved.password);
    show();
    c_.devices.view().relayout();
}

void AccountController::closePage() {
    // The shown flag lives in the device controller so that its relayout sees it; closing a page
    // that is not shown does nothing.
    if (!c_.devices.settingsPageShown)
        return;
    c_.devices.settingsPageShown = false;
    c_.devices.view().relayout();
}

}  // namespace zivra
