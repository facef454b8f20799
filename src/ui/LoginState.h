#pragma once
// Value type and pure functions; any thread.
//
// The cloud login as the user sees it, on the settings page and (reduced) in the top bar.

#include <cstdint>
#include <string>

namespace zivra {

enum class LoginState : std::int32_t {
    NotLoggedIn = 0,
    LoggingIn = 1,
    LoggedIn = 2,
    WrongCredentials = 3,
    TooFrequent = 4,
    ServerNotFound = 5,
};

// The settings page's status line: "未登录", "登录中…", "已登录（云上 N 台设备）", ...; the
// waiting time of TooFrequent is at least 1 second.
std::wstring loginStatusText(LoginState state, int deviceCount, int retrySeconds);
std::uint32_t loginStatusColor(LoginState state);

// The top bar's login display: 1 logging in, 2 logged in, 3 any failure, 0 otherwise.
int topBarLoginDisplay(LoginState state);

}  // namespace zivra
