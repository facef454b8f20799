// Pure functions; any thread.
#include "ui/LoginState.h"

#include <algorithm>

#include "ui/PanelScene.h"

namespace zivra {

// Only LoggedIn reads deviceCount and only TooFrequent reads retrySeconds; the other states ignore
// both.
std::wstring loginStatusText(LoginState state, int deviceCount, int retrySeconds) {
    switch (state) {
        case LoginState::NotLoggedIn:
            return L"未登录";
        case LoginState::LoggingIn:
            return L"登录中…";
        case LoginState::LoggedIn:
            return L"已登录（云上 " + std::to_wstring(deviceCount) + L" 台设备）";
        case LoginState::WrongCredentials:
            return L"账号或密码错误";
        case LoginState::TooFrequent:
            // std::max lifts a zero or negative wait to 1, so retrySeconds -5 shows 1.
            return L"操作太频繁，请 " + std::to_wstring(std::max(retrySeconds, 1)) + L" 秒后重试";
        case LoginState::ServerNotFound:
            return L"找不到服务器";
    }
    // Reached only by a value outside the six enumerators, for example one cast from an integer;
    // it gives an empty status line.
    return L"";
}

// The default branch gives the error colour to the three failure states and also to any value
// outside the enum.
std::uint32_t loginStatusColor(LoginState state) {
    switch (state) {
        case LoginState::NotLoggedIn:
        case LoginState::LoggingIn:
            return panel_colors::kDim;
        case LoginState::LoggedIn:
            return panel_colors::kGood;
        default:
            return panel_colors::kError;
    }
}

int topBarLoginDisplay(LoginState state) {
    switch (state) {
        case LoginState::LoggingIn:
            return 1;
        case LoginState::LoggedIn:
            return 2;
        case LoginState::WrongCredentials:
        case LoginState::TooFrequent:
        case LoginState::ServerNotFound:
            return 3;
        case LoginState::NotLoggedIn:
            break;
    }
    // NotLoggedIn breaks out to here, as does any value outside the enum, so both read 0.
    return 0;
}

}  // namespace zivra
