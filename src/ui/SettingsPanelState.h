#pragma once
// Runs on the user-interface thread only.
//
// Everything the settings page window keeps besides its fonts and edit fields: the login state
// it shows, whether the account field is empty, its size, the laid-out page and the pointer.
// The window forwards its messages here and paints the scene.

#include <optional>
#include <string>
#include <utility>

#include "ui/PanelPointer.h"
#include "ui/PanelScene.h"
#include "ui/SettingsPanelLayout.h"

namespace zivra {

class SettingsPanelState {
  public:
    struct Effect {
        PanelPointer::Effect pointer;
        bool openService = false;  // mouse up inside the service line
        std::optional<SettingsAction> action;
    };

    explicit SettingsPanelState(std::wstring serviceAddress = {})
        : serviceAddress_(std::move(serviceAddress)) {}

    // False (nothing laid out or repainted) when all three equal what is shown.
    bool setLoginState(LoginState state, int deviceCount, int retrySeconds);
    // The account field's text became empty or not; true when the "登录" button's enabling
    // changed (the window repaints).
    bool setAccountEmpty(bool empty);
    void resize(int width, int height, unsigned dpi);

    Effect mouseDown(int x, int y);
    Effect mouseUp(int x, int y);
    Effect mouseMove(int x, int y);
    Effect mouseLeave();
    // The hand cursor over the service line.
    bool handCursorAt(int x, int y) const;

    const SettingsShown& shown() const { return shown_; }
    const SettingsPanelLayout& layout() const { return layout_; }
    const std::wstring& serviceAddress() const { return serviceAddress_; }
    void buildScene(PanelScene& out) const;

  private:
    void relayout();

    std::wstring serviceAddress_;
    SettingsShown shown_;
    bool accountEmpty_ = true;
    SettingsPanelLayout layout_;
    PanelPointer pointer_;
    int width_ = 0;
    int height_ = 0;
    unsigned dpi_ = 96;
};

}  // namespace zivra
