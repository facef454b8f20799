// Runs on the user-interface thread only.
//
// The main window's mouse and keyboard: the tab strip, the splitter, the diagnostics button,
// the wheel over the waveform and the keys it takes before the framework (F5, Space, arrows).
#include "shell/KeyDecision.h"
#include "shell/MainFrame.h"

namespace zivra {

// Only the left button is handled. FramePointer classifies the press from its position and the
// current tab, and every outcome except PassOn is consumed; PassOn first repaints the status line
// when asked.
bool MainFrame::onMouseDown(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    const FramePointer::Down down = pointer_.buttonDown(e.x, e.y, devices_.tabs().currentId());
    switch (down.click) {
        case FramePointer::Click::CloseTab:
            devices_.closeTab(down.tabId);
            return true;
        case FramePointer::Click::SelectTab:
            devices_.selectTab(down.tabId);
            return true;
        case FramePointer::Click::VirtualTab:
            devices_.selectVirtualTab();
            return true;
        // Capture keeps the moves and the release coming here while the splitter is dragged, even
        // outside the window, until buttonUp reports releaseCapture.
        case FramePointer::Click::SplitterDrag:
            captureMouse();
            return true;
        case FramePointer::Click::None:
            return true;
        case FramePointer::Click::PassOn:
            if (down.invalidateStatus)
                invalidatePart(layout_.statusLine);
            return false;
    }
    return false;
}

// startTracking asks for a leave notification so that leaving the window reaches onMouseLeave. The
// move is consumed unless FramePointer says to pass it on.
bool MainFrame::onMouseMove(const MouseEvent& e) {
    const FramePointer::Move m = pointer_.move(e.x, e.y);
    if (m.startTracking)
        trackMouseLeave();
    if (m.relayout)
        relayout();
    if (m.invalidateStatus)
        invalidatePart(layout_.statusLine);
    if (m.invalidateTabStrip)
        invalidatePart(layout_.tabStrip);
    return !m.passOn;
}

bool MainFrame::onMouseUp(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    const FramePointer::Up up = pointer_.buttonUp(e.x, e.y);
    // Ending a splitter drag returns at once, so that release neither repaints the status line nor
    // toggles diagnostics. A diagnostics click is still returned as not consumed.
    if (up.releaseCapture) {
        releaseMouse();
        return true;
    }
    if (up.invalidateStatus)
        invalidatePart(layout_.statusLine);
    if (up.toggleDiagnostics)
        toggleDiagnostics();
    return false;
}

void MainFrame::onMouseLeave() {
    const FramePointer::Leave l = pointer_.leave();
    if (l.invalidateStatus)
        invalidatePart(layout_.statusLine);
    if (l.invalidateTabStrip)
        invalidatePart(layout_.tabStrip);
}

bool MainFrame::onSetCursor(UINT, const MouseEvent& e) {
    // Outside the splitter the cursor is left to default handling; over it a horizontal sizing
    // arrow is set.
    if (!pointer_.sizingCursor(e.x, e.y))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    return true;
}

bool MainFrame::onMouseWheel(const MouseEvent& e) {
    // A zero delta carries no turn and is not consumed.
    if (e.wheelDelta == 0)
        return false;
    switch (pointer_.wheelTarget(e.x, e.y, devices_.firmwarePageShown)) {
        case FramePointer::WheelTarget::Waveform:
            // Taken even without a current device, so the turn never scrolls anything else.
            commands_.wheelOverWaveform(e.wheelDelta, e.shift());
            return true;
        case FramePointer::WheelTarget::LeftPanel:
            // Whole notches, 48 pixels each, down when turned towards the user.
            leftPanel_.scrollBy(-(e.wheelDelta / WHEEL_DELTA) * dpiScale(48));
            return true;
        case FramePointer::WheelTarget::Default:
            // The wheel goes to the focus: a turn over the firmware page scrolls its list.
            if (devices_.firmwarePageShown && layout_.page.contains(e.x, e.y)) {
                pages_.firmwareWindow().scrollByWheel(e.wheelDelta);
                return true;
            }
            return false;
    }
    return false;
}

void MainFrame::toggleDiagnostics() {
    diagnosticsShown_ = !diagnosticsShown_;
    relayout();
    devices_.updateStatusLine();
}

// Only key-down messages are examined, and only once the window exists; returning true keeps the
// key from going further. The settings-page focus test runs only while that page is shown and has
// a window.
bool MainFrame::PreTranslateMessage(MSG& msg) {
    if (msg.message != WM_KEYDOWN || !hwnd())
        return false;
    KeyContext context;
    const HWND settingsPage = pages_.settingsWindow().hwnd();
    if (devices_.settingsPageShown && settingsPage) {
        const HWND focus = GetFocus();
        // Focus on the page itself or on any of its descendant windows counts.
        context.settingsPageHasFocus =
            focus && (focus == settingsPage || IsChild(settingsPage, focus));
    }
    context.recordingLoaded = devices_.virtualSet().hasPlayback();
    // Bit 30 of lParam is the previous key state, set when the key was already down, as on
    // auto-repeat.
    const KeyPress key{static_cast<std::uint32_t>(msg.wParam), ((msg.lParam >> 30) & 1) != 0};
    switch (decideKey(key, context)) {
        case KeyAction::ToggleConnect:
            devices_.toggleConnect();
            return true;
        case KeyAction::ToggleRunning:
            commands_.toggleRunning();
            return true;
        case KeyAction::Swallow:
            return true;
        // Arrow actions go to playback, and the key is consumed only when the navigator handled
        // it.
        case KeyAction::ScrollBack:
            return onPlaybackKey(PlaybackNavigator::Key::Left);
        case KeyAction::ScrollForward:
            return onPlaybackKey(PlaybackNavigator::Key::Right);
        case KeyAction::ZoomIn:
            return onPlaybackKey(PlaybackNavigator::Key::Up);
        case KeyAction::ZoomOut:
            return onPlaybackKey(PlaybackNavigator::Key::Down);
        default:
            return false;
    }
}

// ---- playback keys ------------------------------------------------------------------------------

bool MainFrame::onPlaybackKey(PlaybackNavigator::Key key) {
    const PlaybackNavigator::Result result =
        devices_.playback().keyDown(devices_.virtualSet().playback(), key, false);
    applyPlaybackResult(result);
    return result.handled;
}

void MainFrame::onArrowRepeatTimer() {
    const int direction = devices_.playback().direction();
    const int vk = direction < 0 ? VK_LEFT : VK_RIGHT;
    // Whether the key is held is read from the physical key state at each tick: the high bit of
    // GetAsyncKeyState means it is down now. A zero direction counts as not held.
    const bool held = direction != 0 && (GetAsyncKeyState(vk) & 0x8000) != 0;
    applyPlaybackResult(devices_.playback().timerTick(devices_.virtualSet().playback(), held));
}

void MainFrame::applyPlaybackResult(const PlaybackNavigator::Result& result) {
    // Start arms the repeat timer with the first delay, Fast sets the same timer id with the
    // repeat period, Stop removes it, and Keep leaves it as is.
    switch (result.timer) {
        case PlaybackNavigator::Timer::Start:
            setTimer(kTimerArrowRepeat, PlaybackNavigator::kFirstDelayMs);
            break;
        case PlaybackNavigator::Timer::Fast:
            setTimer(kTimerArrowRepeat, PlaybackNavigator::kRepeatMs);
            break;
        case PlaybackNavigator::Timer::Stop:
            killTimer(kTimerArrowRepeat);
            break;
        case PlaybackNavigator::Timer::Keep:
            break;
    }
    // The rest of the window is told only when the navigator reports a change.
    if (result.changed)
        devices_.playbackMoved();
}

}  // namespace zivra
