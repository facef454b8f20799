// Runs on the user-interface thread only.
#include "ui/LeftPanel.h"

#include "ui/LeftPanelPainter.h"

namespace zivra {

bool LeftPanel::create(HWND parent, const RECT& rect, UINT id) {
    return Window::create(L"LeftPanel", WS_CHILD | WS_VISIBLE, rect, parent, 0,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

Window::WindowClass LeftPanel::windowClass() const {
    WindowClass wc;
    wc.name = L"LeftPanel";
    return wc;
}

bool LeftPanel::onCreate(const CREATESTRUCTW&) {
    // Fonts for the window's DPI exist before the first layout measures text through text_.
    text_.ensure(dpi());
    return true;
}

void LeftPanel::resizeToClient(unsigned dpi) {
    text_.ensure(dpi);
    RECT client{};
    GetClientRect(hwnd(), &client);
    state_.resize(client.right, client.bottom, dpi);
}

void LeftPanel::setModel(LeftPanelModel model) {
    // Without a window there is no DPI to make fonts for; the state still keeps the model.
    if (hwnd())
        text_.ensure(dpi());
    state_.setModel(std::move(model));
    // The new model decides whether a blinking status needs the timer.
    updateBlinkTimer();
    if (hwnd())
        invalidate();
}

void LeftPanel::scrollBy(int pixels) {
    state_.scrollBy(pixels);
    if (hwnd())
        invalidate();
}

void LeftPanel::updateBlinkTimer() {
    if (!hwnd())
        return;
    const bool wanted = state_.blinkWanted();
    if (wanted && !blinkRunning_) {
        // blinkRunning_ holds whether setTimer succeeded, so a failed start is tried again on the
        // next model.
        blinkRunning_ = setTimer(kBlinkTimer, kBlinkMs);
    } else if (!wanted && blinkRunning_) {
        killTimer(kBlinkTimer);
        blinkRunning_ = false;
    }
}

void LeftPanel::onTimer(UINT_PTR id) {
    if (id != kBlinkTimer)
        return;
    state_.blinkTick();
    // Each tick advances the state's blink and repaints the whole panel.
    invalidate();
}

void LeftPanel::onPaint(HDC dc, const PAINTSTRUCT&) {
    text_.ensure(dpi());
    RECT client{};
    GetClientRect(hwnd(), &client);
    LeftPanelPainter::paint(dc, client.right, client.bottom, state_, text_);
}

bool LeftPanel::onEraseBackground(HDC) {
    return true;  // the paint covers every pixel
}

void LeftPanel::onSize(UINT, int width, int height) {
    // A minimized window reports a zero size; the last layout is kept instead of laying out a
    // zero-size page.
    if (width <= 0 || height <= 0)
        return;
    resizeToClient(dpi());
    invalidate();
}

void LeftPanel::onDpiChangedAfterParent(UINT newDpi) {
    // Fonts and every size follow the new DPI.
    if (text_.ensure(newDpi))
        state_.relayout();
    resizeToClient(newDpi);
    invalidate();
}

void LeftPanel::apply(const LeftPanelState::Effects& e) {
    if (e.capture)
        captureMouse();
    if (e.release) {
        // Releasing sends WM_CAPTURECHANGED, which must not end what this release does.
        releasing_ = true;
        releaseMouse();
        releasing_ = false;
    }
    if (e.repaint)
        invalidate();
    // The callbacks may hand this panel a new model; everything above is done by then.
    if (e.action && actionCallback_) {
        // A copy: the callback may install another one and destroy the function while it runs.
        const auto callback = actionCallback_;
        callback(e.action->first, e.action->second);
    }
    if (e.connect && connectCallback_) {
        const auto callback = connectCallback_;
        callback(*e.connect);
    }
}

bool LeftPanel::onMouseDown(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    apply(state_.mouseDown(e.x, e.y));
    return true;
}

bool LeftPanel::onMouseUp(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    apply(state_.mouseUp(e.x, e.y));
    return true;
}

bool LeftPanel::onDoubleClick(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    apply(state_.doubleClick(e.x, e.y));
    return true;
}

bool LeftPanel::onMouseMove(const MouseEvent& e) {
    trackMouseLeave();
    apply(state_.mouseMove(e.x, e.y));
    return true;
}

void LeftPanel::onMouseLeave() {
    apply(state_.mouseLeave());
}

void LeftPanel::onCaptureChanged(HWND newOwner) {
    // releasing_ marks the capture change this panel caused itself in apply; a new owner equal to
    // this window means the capture stayed here.
    if (releasing_ || newOwner == hwnd())
        return;
    // Another window took the mouse, so the state ends its press and its effects are applied like
    // any other.
    apply(state_.captureLost());
}

}  // namespace zivra
