#pragma once
// Runs on the user-interface thread only. Windows only.
//
// The firmware page's window: shows an FwPanelModel and reports clicks through its action
// callback (the action and an integer argument). Layout, hit tests, enabling and scrolling are
// FwPanelState's; this window forwards its messages there and paints the scene with GDI.

#include <windows.h>

#include <functional>

#include "ui/FwPanelState.h"
#include "ui/GdiPanelPainter.h"
#include "win/Window.h"

namespace zivra {

class FwUpdatePanel : public Window {
  public:
    using Action = FwPanelAction;
    using ActionCallback = std::function<void(Action, std::int32_t)>;
    static constexpr int kControlId = 1004;

    // A hidden child of parent named "FwUpdatePanel".
    bool create(HWND parent, const RECT& rect, int id = kControlId);

    void setActionCallback(ActionCallback callback) { callback_ = std::move(callback); }
    // An equal model changes nothing; another is laid out and repainted.
    void setModel(const FwPanelModel& model);

    // A wheel turn the main window received over the page (the wheel goes to the focus).
    void scrollByWheel(int delta);

    const FwPanelState& state() const { return state_; }

  protected:
    WindowClass windowClass() const override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    void onSize(UINT type, int width, int height) override;
    void onDpiChangedAfterParent(UINT dpi) override;
    bool onEraseBackground(HDC) override { return true; }
    bool onMouseDown(const MouseEvent& e) override;
    bool onMouseUp(const MouseEvent& e) override;
    bool onMouseMove(const MouseEvent& e) override;
    bool onMouseWheel(const MouseEvent& e) override;
    void onMouseLeave() override;
    void onCaptureChanged(HWND newOwner) override;

  private:
    void apply(const PanelPointer::Effect& e);
    void resizeToClient();

    FwPanelState state_;
    GdiPanelPainter painter_;
    PanelScene scene_;
    ActionCallback callback_;
};

}  // namespace zivra
