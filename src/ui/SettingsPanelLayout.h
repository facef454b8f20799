#pragma once
// Runs on the user-interface thread only.
//
// The settings page laid out for its client size and DPI: the title, the card, the two labels
// and the places of the two edit fields, the three buttons with their enabling, the login
// status line and the service line; and the scene the window paints.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/LoginState.h"
#include "ui/PanelPointer.h"
#include "ui/PanelScene.h"

namespace zivra {

enum class SettingsAction : std::int32_t { Login = 1, Logout = 2, Close = 4 };

struct SettingsShown {
    LoginState state = LoginState::NotLoggedIn;
    int deviceCount = 0;
    int retrySeconds = 0;

    friend bool operator==(const SettingsShown&, const SettingsShown&) = default;
};

class SettingsPanelLayout {
  public:
    // accountEmpty: the account field holds no text (the "登录" button is then disabled).
    static SettingsPanelLayout compute(int width, int height, unsigned dpi,
                                       const SettingsShown& shown, bool accountEmpty);

    void buildScene(const SettingsShown& shown, const std::wstring& serviceAddress, int pressed,
                    int hovered, PanelScene& out) const;

    bool valid = false;
    unsigned dpi = 96;
    PixelRect title, card, accountLabel, accountField, passwordLabel, passwordField;
    PixelRect statusLine, serviceLine;
    // The three buttons in the order Login, Logout, Close; kind is the SettingsAction.
    std::vector<PanelTarget> targets;

    friend bool operator==(const SettingsPanelLayout&, const SettingsPanelLayout&) = default;
};

}  // namespace zivra
