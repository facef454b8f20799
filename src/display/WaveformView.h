#pragma once
// Runs on the user-interface thread only, except markDirty (any thread).
//
// The waveform view window: a child window around WaveformModel. It repaints at most every
// 33 ms when marked dirty, converts the mouse to DIP, captures it for drags and sets the cursor
// shape the model names. Everything it draws and reports is decided by the model.

#include <windows.h>

#include <vector>

#include "display/D2dWindow.h"
#include "display/WaveformModel.h"

namespace zivra {

class WaveformView : public D2dWindow {
  public:
    static constexpr UINT_PTR kRepaintTimer = 1;
    static constexpr UINT kRepaintMs = 33;

    // A visible child of parent, clipping its children.
    bool create(HWND parent, const RECT& rect, UINT id = 0);

    void setSources(const std::vector<ViewSource>& sources,
                    const std::vector<DisplayChannel>& displayList);
    void setCurrentSource(std::int32_t id);
    void setCursorMode(std::int32_t mode);
    void setCursorChannel(std::int32_t index);
    void setTriggerChannel(std::int32_t index);
    void setTriggerLevel(std::int32_t millivolts);
    void setTriggerPosition(std::int32_t position);
    void setLevelLimits(const std::vector<LevelLimitChannel>& limits);
    // Any thread: repaint at the next timer tick.
    void markDirty() { model_.markDirty(); }
    // Set once by the owner.
    void setCallbacks(WaveformCallbacks callbacks) { model_.setCallbacks(std::move(callbacks)); }

    const WaveformModel& model() const { return model_; }

  protected:
    WindowClass windowClass() const override;
    bool onCreate(const CREATESTRUCTW& cs) override;
    void onDestroy() override;
    void onTimer(UINT_PTR id) override;
    bool onMouseDown(const MouseEvent& e) override;
    bool onMouseMove(const MouseEvent& e) override;
    bool onMouseUp(const MouseEvent& e) override;
    void onCaptureChanged(HWND newOwner) override;
    bool onSetCursor(UINT hitTest, const MouseEvent& e) override;

    std::span<const TextStyle> textFormats() const override;
    const DrawList& buildScene(const RectF& client, TextMeasurer& measurer) override;
    void afterPaint() override;
    void repaintNeeded() override;

  private:
    void changed(bool repaint);

    WaveformModel model_;
};

}  // namespace zivra
