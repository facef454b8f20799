// Runs on the user-interface thread only.
#include "ui/FwUpdatePanel.h"

namespace zivra {

bool FwUpdatePanel::create(HWND parent, const RECT& rect, int id) {
    // WS_CHILD without WS_VISIBLE creates the window hidden; the control id is passed in the menu
    // parameter, as Windows expects for child windows.
    return Window::create(L"FwUpdatePanel", WS_CHILD, rect, parent, 0,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
}

Window::WindowClass FwUpdatePanel::windowClass() const {
    WindowClass wc;
    wc.name = L"FwUpdatePanel";
    return wc;
}

void FwUpdatePanel::setModel(const FwPanelModel& model) {
    // Before create there is no window to invalidate, but the state still keeps the model, so the
    // first paint shows it.
    if (state_.setModel(model) && hwnd())
        invalidate();
}

void FwUpdatePanel::resizeToClient() {
    RECT client{};
    GetClientRect(hwnd(), &client);
    // The client rectangle starts at 0,0, so its right and bottom edges are the width and height.
    state_.resize(client.right, client.bottom, dpi());
    invalidate();
}

void FwUpdatePanel::onSize(UINT, int, int) {
    resizeToClient();
}

void FwUpdatePanel::onDpiChangedAfterParent(UINT) {
    resizeToClient();
}

void FwUpdatePanel::onPaint(HDC dc, const PAINTSTRUCT&) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    state_.buildScene(scene_);
    painter_.paint(dc, client.right, client.bottom, dpi(), scene_);
}

void FwUpdatePanel::apply(const PanelPointer::Effect& e) {
    // Capture, release and repaint are independent flags from PanelPointer, applied in this order.
    if (e.capture)
        captureMouse();
    if (e.release)
        releaseMouse();
    if (e.repaint)
        invalidate();
}

bool FwUpdatePanel::onMouseDown(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    // The focus brings the wheel here.
    SetFocus(hwnd());
    apply(state_.mouseDown(e.x, e.y));
    return true;
}

bool FwUpdatePanel::onMouseUp(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    std::optional<FwPanelState::Click> click;
    const PanelPointer::Effect effect = state_.mouseUp(e.x, e.y, click);
    apply(effect);
    // The state returns a clicked target without an action only for the "more" line, which
    // scrolled the list, so the page is repainted here.
    if (effect.clicked && !click)
        invalidate();  // the "more" line scrolled the list
    if (click && callback_) {
        // A copy: the owner may install another callback from inside this one.
        const ActionCallback callback = callback_;
        callback(click->first, click->second);
    }
    return true;
}

bool FwUpdatePanel::onMouseMove(const MouseEvent& e) {
    trackMouseLeave();
    apply(state_.mouseMove(e.x, e.y));
    return true;
}

// The wheel reaches this window while it has the focus, which a left press gives it.
bool FwUpdatePanel::onMouseWheel(const MouseEvent& e) {
    scrollByWheel(e.wheelDelta);
    return true;
}

void FwUpdatePanel::scrollByWheel(int delta) {
    if (state_.wheel(delta) && hwnd())
        invalidate();
}

void FwUpdatePanel::onMouseLeave() {
    apply(state_.mouseLeave());
}

void FwUpdatePanel::onCaptureChanged(HWND newOwner) {
    // Another window took the mouse mid-press (a message box, Alt+Tab): the press ends there.
    if (newOwner != hwnd() && state_.pointer().pressed() >= 0) {
        std::optional<FwPanelState::Click> ignored;
        // The point -1,-1 lies outside every target, so the press ends without a click, and the
        // returned action is dropped.
        state_.mouseUp(-1, -1, ignored);
        invalidate();
    }
}

}  // namespace zivra
