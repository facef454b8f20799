#pragma once
// Runs on the user-interface thread only.
//
// The measurement bar window below the waveform view: a child window around MeasureBarModel,
// fed by four setters and without mouse interaction.

#include <windows.h>

#include <string>
#include <vector>

#include "display/D2dWindow.h"
#include "display/MeasureBarModel.h"

namespace zivra {

class MeasureBar : public D2dWindow {
  public:
    // A visible child of parent.
    bool create(HWND parent, const RECT& rect, UINT id = 0);

    // Each repaints only when what it sets changed.
    void setCards(bool show, const std::vector<MeasureCard>& cards);
    void setRecording(bool recording, std::int64_t points);
    void setSavedText(const std::wstring& text);
    void setStatusText(const std::wstring& text);

    const MeasureBarModel& model() const { return model_; }

  protected:
    WindowClass windowClass() const override;
    std::span<const TextStyle> textFormats() const override;
    const DrawList& buildScene(const RectF& client, TextMeasurer& measurer) override;

  private:
    void changed(bool repaint);

    MeasureBarModel model_;
    DrawList list_;
};

}  // namespace zivra
