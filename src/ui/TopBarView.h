#pragma once
// Runs on the user-interface thread only.
//
// The top bar window: title, login state and the five icon buttons, a child window around
// TopBarModel. A click on an enabled button reports its action to the one callback.

#include <windows.h>

#include <functional>

#include "display/D2dWindow.h"
#include "ui/TopBarModel.h"

namespace zivra {

class TopBarView : public D2dWindow {
  public:
    using Action = TopBarModel::Action;
    static constexpr UINT kControlId = 1003;

    // A visible child of parent named "TopBarView".
    bool create(HWND parent, const RECT& rect, UINT id = kControlId);

    void setActionCallback(std::function<void(Action)> callback) {
        callback_ = std::move(callback);
    }
    // Each repaints only when what it sets changed.
    void setLoginDisplay(int state, int deviceCount);
    void setDeviceState(bool ready, bool running);

    const TopBarModel& model() const { return model_; }

  protected:
    WindowClass windowClass() const override;
    bool onMouseDown(const MouseEvent& e) override;
    bool onMouseUp(const MouseEvent& e) override;
    bool onMouseMove(const MouseEvent& e) override;
    void onMouseLeave() override;
    std::span<const TextStyle> textFormats() const override;
    const DrawList& buildScene(const RectF& client, TextMeasurer& measurer) override;

  private:
    void changed(bool repaint);
    float widthDip() const { return clientDip().width(); }

    TopBarModel model_;
    DrawList list_;
    std::function<void(Action)> callback_;
};

}  // namespace zivra
