#pragma once
// Test doubles of the login's collaborators; test thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/AccountService.h"
#include "shell/NetworkReach.h"
#include "shell/SettingsPageView.h"

namespace zivra::test {

class FakeAccountService : public AccountService {
  public:
    void requestLogin(std::string account, std::string password) override {
        requests.emplace_back(std::move(account), std::move(password));
    }
    // Replies come out first in, first out; with none queued it returns false and leaves out
    // untouched.
    bool takeReply(AccountReply& out) override {
        if (replies.empty())
            return false;
        out = replies.front();
        replies.pop_front();
        return true;
    }
    std::vector<std::pair<std::string, std::string>> requests;
    std::deque<AccountReply> replies;
};

class FakeSettingsView : public SettingsPageView {
  public:
    void setCredentials(const std::wstring& a, const std::wstring& p) override {
        account = a;
        password = p;
        ++credentialCalls;
    }
    std::wstring enteredAccount() const override { return account; }
    std::wstring enteredPassword() const override { return password; }
    void setLoginState(LoginState s, int count, int retry) override {
        state = s;
        deviceCount = count;
        retrySeconds = retry;
    }
    void setTopBarLogin(int display, int count) override {
        topBarDisplay = display;
        topBarCount = count;
    }
    std::wstring account;
    std::wstring password;
    int credentialCalls = 0;
    LoginState state = LoginState::NotLoggedIn;
    // -1 in these fields means the matching setter has not been called yet.
    int deviceCount = -1;
    int retrySeconds = -1;
    int topBarDisplay = -1;
    int topBarCount = -1;
};

// A network that lists the account's devices as the window's does, and nothing else.
class AccountRowsReach : public NetworkReach {
  public:
    std::vector<std::int32_t> accountDevices() const override {
        // With no callback set, the account has no devices.
        return ids ? ids() : std::vector<std::int32_t>{};
    }
    std::function<std::vector<std::int32_t>()> ids;
};

}  // namespace zivra::test
