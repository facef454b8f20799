#pragma once
// Runs on the user-interface thread only. Windows only.
//
// The left panel window: the scrollable column of setting cards left of the waveform. A passive
// view around LeftPanelState: the main window hands it a complete model whenever anything
// changed; it paints with GDI and reports every click as an action with one integer argument,
// and a double click on a device row as that row's key.

#include <windows.h>

#include <functional>

#include "ui/GdiPanelText.h"
#include "ui/LeftPanelState.h"
#include "win/Window.h"

namespace zivra {

class LeftPanel : public Window {
  public:
    using Action = LeftPanelAction;
    static constexpr UINT kControlId = 1002;
    static constexpr UINT_PTR kBlinkTimer = 1;
    static constexpr UINT kBlinkMs = 400;

    LeftPanel() : state_(text_) {}

    // A visible child of parent named "LeftPanel".
    bool create(HWND parent, const RECT& rect, UINT id = kControlId);

    void setModel(LeftPanelModel model);
    // The main window's mouse wheel.
    void scrollBy(int pixels);

    // Set once by the main window.
    void setActionCallback(std::function<void(Action, std::int32_t)> callback) {
        actionCallback_ = std::move(callback);
    }
    void setConnectCallback(std::function<void(const DeviceKey&)> callback) {
        connectCallback_ = std::move(callback);
    }

    const LeftPanelState& state() const { return state_; }
    bool blinkTimerRunning() const { return blinkRunning_; }

  protected:
    WindowClass windowClass() const override;
    bool onCreate(const CREATESTRUCTW& cs) override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    bool onEraseBackground(HDC dc) override;
    void onSize(UINT type, int width, int height) override;
    void onDpiChangedAfterParent(UINT dpi) override;
    void onTimer(UINT_PTR id) override;
    bool onMouseDown(const MouseEvent& e) override;
    bool onMouseUp(const MouseEvent& e) override;
    bool onDoubleClick(const MouseEvent& e) override;
    bool onMouseMove(const MouseEvent& e) override;
    void onMouseLeave() override;
    void onCaptureChanged(HWND newOwner) override;

  private:
    void apply(const LeftPanelState::Effects& effects);
    void updateBlinkTimer();
    void resizeToClient(unsigned dpi);

    GdiPanelText text_;
    LeftPanelState state_;
    bool blinkRunning_ = false;
    bool releasing_ = false;
    std::function<void(Action, std::int32_t)> actionCallback_;
    std::function<void(const DeviceKey&)> connectCallback_;
};

}  // namespace zivra
