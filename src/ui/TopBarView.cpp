// Runs on the user-interface thread only.
#include "ui/TopBarView.h"

namespace zivra {

bool TopBarView::create(HWND parent, const RECT& rect, UINT id) {
    // The id travels in the menu-handle parameter, as child windows take their control id.
    return Window::create(L"TopBarView", WS_CHILD | WS_VISIBLE, rect, parent, 0,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

Window::WindowClass TopBarView::windowClass() const {
    WindowClass wc;
    wc.name = L"TopBarView";
    return wc;
}

void TopBarView::changed(bool repaint) {
    // Before create there is no window to invalidate; the model is still updated, and the first
    // paint shows the new state.
    if (repaint && hwnd() != nullptr)
        invalidate();
}

void TopBarView::setLoginDisplay(int state, int deviceCount) {
    changed(model_.setLoginDisplay(state, deviceCount));
}

void TopBarView::setDeviceState(bool ready, bool running) {
    changed(model_.setDeviceState(ready, running));
}

bool TopBarView::onMouseDown(const MouseEvent& e) {
    // Only the left button is handled; others return false.
    if (e.button != MouseButton::left)
        return false;
    changed(model_.mouseDown(toDip(e), widthDip()));
    return true;
}

bool TopBarView::onMouseUp(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    std::optional<Action> action;
    changed(model_.mouseUp(toDip(e), widthDip(), action));
    if (action && callback_) {
        // The callback is copied before the call, so the call can replace callback_ through
        // setActionCallback while the copy keeps running.
        const auto callback = callback_;
        callback(*action);
    }
    return true;
}

bool TopBarView::onMouseMove(const MouseEvent& e) {
    // This is called on every move so that leaving the window reaches onMouseLeave, which clears
    // the hover.
    trackMouseLeave();
    changed(model_.mouseMove(toDip(e), widthDip()));
    return true;
}

void TopBarView::onMouseLeave() {
    changed(model_.mouseLeave());
}

std::span<const TextStyle> TopBarView::textFormats() const {
    return TopBarModel::textFormats();
}

const DrawList& TopBarView::buildScene(const RectF& client, TextMeasurer&) {
    // The measurer is unused. list_ is reused on each paint because the model's buildScene clears
    // it first.
    model_.buildScene(client.width(), client.height(), list_);
    return list_;
}

}  // namespace zivra
