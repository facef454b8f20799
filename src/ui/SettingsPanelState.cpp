// Runs on the user-interface thread only.
#include "ui/SettingsPanelState.h"

namespace zivra {

bool SettingsPanelState::setLoginState(LoginState state, int deviceCount, int retrySeconds) {
    const SettingsShown shown{state, deviceCount, retrySeconds};
    // The defaulted == compares state, device count and retry seconds together. An unchanged
    // triple skips the relayout and the repaint.
    if (shown == shown_)
        return false;
    shown_ = shown;
    // Relayout is needed because Login and Logout enabling depend on the state.
    relayout();
    return true;
}

bool SettingsPanelState::setAccountEmpty(bool empty) {
    if (empty == accountEmpty_)
        return false;
    accountEmpty_ = empty;
    relayout();
    return true;
}

// Unlike the setters, resize always relayouts, even for an unchanged size.
void SettingsPanelState::resize(int width, int height, unsigned dpi) {
    width_ = width;
    height_ = height;
    dpi_ = dpi;
    relayout();
}

void SettingsPanelState::relayout() {
    layout_ = SettingsPanelLayout::compute(width_, height_, dpi_, shown_, accountEmpty_);
    // The pointer is given the new targets, so its pressed and hovered indices follow the current
    // buttons.
    pointer_.targetsChanged(layout_.targets);
}

SettingsPanelState::Effect SettingsPanelState::mouseDown(int x, int y) {
    return {pointer_.down(layout_.targets, x, y), false, std::nullopt};
}

SettingsPanelState::Effect SettingsPanelState::mouseUp(int x, int y) {
    Effect e;
    // openService is decided apart from the button hit. The service line (326..346 DIP) lies below
    // the buttons (206..242), so one mouse-up cannot yield both.
    e.openService = layout_.valid && layout_.serviceLine.contains(x, y);
    e.pointer = pointer_.up(layout_.targets, x, y);
    if (e.pointer.clicked)
        e.action = static_cast<SettingsAction>(e.pointer.clicked->kind);
    return e;
}

SettingsPanelState::Effect SettingsPanelState::mouseMove(int x, int y) {
    return {pointer_.move(layout_.targets, x, y), false, std::nullopt};
}

SettingsPanelState::Effect SettingsPanelState::mouseLeave() {
    return {pointer_.leave(), false, std::nullopt};
}

bool SettingsPanelState::handCursorAt(int x, int y) const {
    return layout_.valid && layout_.serviceLine.contains(x, y);
}

void SettingsPanelState::buildScene(PanelScene& out) const {
    layout_.buildScene(shown_, serviceAddress_, pointer_.pressed(), pointer_.hovered(), out);
}

}  // namespace zivra
