// Runs on the user-interface thread only.
#include "display/WaveformView.h"

namespace zivra {

// The control id travels in the HMENU argument, as Win32 does for child windows.
bool WaveformView::create(HWND parent, const RECT& rect, UINT id) {
    return Window::create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, 0,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

Window::WindowClass WaveformView::windowClass() const {
    WindowClass wc;
    wc.name = L"WaveformView";
    return wc;
}

// Each setter below forwards to the model, which returns whether the picture changed; nothing is
// invalidated before the window exists.
void WaveformView::changed(bool repaint) {
    if (repaint && hwnd() != nullptr)
        invalidate();
}

void WaveformView::setSources(const std::vector<ViewSource>& sources,
                              const std::vector<DisplayChannel>& displayList) {
    changed(model_.setSources(sources, displayList));
}

void WaveformView::setCurrentSource(std::int32_t id) {
    changed(model_.setCurrentSource(id));
}

void WaveformView::setCursorMode(std::int32_t mode) {
    changed(model_.setCursorMode(mode));
}

void WaveformView::setCursorChannel(std::int32_t index) {
    changed(model_.setCursorChannel(index));
}

void WaveformView::setTriggerChannel(std::int32_t index) {
    changed(model_.setTriggerChannel(index));
}

void WaveformView::setTriggerLevel(std::int32_t millivolts) {
    changed(model_.setTriggerLevel(millivolts));
}

void WaveformView::setTriggerPosition(std::int32_t position) {
    changed(model_.setTriggerPosition(position));
}

void WaveformView::setLevelLimits(const std::vector<LevelLimitChannel>& limits) {
    changed(model_.setLevelLimits(limits));
}

bool WaveformView::onCreate(const CREATESTRUCTW& cs) {
    if (!D2dWindow::onCreate(cs))
        return false;
    // The timer polls the model's dirty flag, so markDirty from other threads only leads to a
    // repaint on a later tick, at most one per 33 ms.
    setTimer(kRepaintTimer, kRepaintMs);
    return true;
}

void WaveformView::onDestroy() {
    // Drags are cancelled before the capture is released, so the capture-change handler finds no
    // drag to cancel a second time.
    model_.cancelDrags();
    releaseMouse();
    killTimer(kRepaintTimer);
    D2dWindow::onDestroy();
}

void WaveformView::onTimer(UINT_PTR id) {
    if (id == kRepaintTimer && model_.takeDirty())
        invalidate();
}

bool WaveformView::onMouseDown(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    // The mouse is captured only when the model starts a drag, so moves outside the window keep
    // feeding it; any left press is reported as handled.
    if (model_.mouseDown(toDip(e))) {
        captureMouse();
        invalidate();
    }
    return true;
}

bool WaveformView::onMouseMove(const MouseEvent& e) {
    if (model_.mouseMove(toDip(e)))
        invalidate();
    return true;
}

bool WaveformView::onMouseUp(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    // The drag ends before the capture goes, so losing the capture here cancels nothing.
    const auto commit = model_.endDrag();
    releaseMouse();
    // Only a drag that yields a value reports it to the owner; a plain click just ends.
    if (commit) {
        model_.report(*commit);
        invalidate();
    }
    return true;
}

void WaveformView::onCaptureChanged(HWND newOwner) {
    // Losing capture to another window mid-drag abandons the drag; the check on newOwner ignores
    // this window taking the capture itself.
    if (newOwner != hwnd() && model_.state().anyDrag()) {
        model_.cancelDrags();
        invalidate();
    }
}

bool WaveformView::onSetCursor(UINT hitTest, const MouseEvent& e) {
    if (hitTest != HTCLIENT)
        return false;
    const wchar_t* shape = nullptr;
    switch (model_.cursorShapeAt(toDip(e))) {
        case CursorShape::sizeWE:
            shape = IDC_SIZEWE;
            break;
        case CursorShape::sizeNS:
            shape = IDC_SIZENS;
            break;
        case CursorShape::sizeAll:
            shape = IDC_SIZEALL;
            break;
        case CursorShape::standard:
            return false;  // the class cursor
    }
    SetCursor(LoadCursorW(nullptr, shape));
    return true;
}

std::span<const TextStyle> WaveformView::textFormats() const {
    return WaveformScene::textFormats();
}

const DrawList& WaveformView::buildScene(const RectF& client, TextMeasurer& measurer) {
    // The tick count is the nowMs that sets the scene's limit blink phase.
    return model_.paint(client, GetTickCount64(), measurer);
}

void WaveformView::afterPaint() {
    model_.afterPaint();
}

void WaveformView::repaintNeeded() {
    // The model is marked dirty as well as invalidated, so the next timer tick also repaints.
    model_.markDirty();
    invalidate();
}

}  // namespace zivra
