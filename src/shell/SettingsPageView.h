#pragma once
// Called on the user-interface thread only.
//
// What the login asks of the window side: the settings page's two fields and status line, and
// the top bar's login text. The main window implements it; tests record the calls.

#include <string>

#include "ui/LoginState.h"

namespace zivra {

class SettingsPageView {
  public:
    virtual ~SettingsPageView() = default;
    virtual void setCredentials(const std::wstring& account, const std::wstring& password) = 0;
    // What the user typed into the page's fields.
    virtual std::wstring enteredAccount() const = 0;
    virtual std::wstring enteredPassword() const = 0;
    virtual void setLoginState(LoginState state, int deviceCount, int retrySeconds) = 0;
    // The top bar: display state 0..3 and the account's device count.
    virtual void setTopBarLogin(int display, int deviceCount) = 0;
};

}  // namespace zivra
