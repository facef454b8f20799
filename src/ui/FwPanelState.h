#pragma once
// Runs on the user-interface thread only.
//
// Everything the firmware page window keeps besides its fonts: the model it shows, its size,
// the laid-out page, the pointer's press and hover, and the list's scroll position. The window
// forwards its messages here and paints the scene; this decides what repaints and which action
// a click reports.

#include <cstdint>
#include <optional>
#include <utility>

#include "ui/FwPanelLayout.h"
#include "ui/FwPanelModel.h"
#include "ui/PanelPointer.h"
#include "ui/PanelScene.h"

namespace zivra {

class FwPanelState {
  public:
    using Click = std::pair<FwPanelAction, std::int32_t>;

    // False when the model equals the shown one: nothing is laid out or repainted. A model with
    // other rows scrolls back to the top.
    bool setModel(const FwPanelModel& model);
    // Client size in pixels and the window's DPI; lays the page out again.
    void resize(int width, int height, unsigned dpi);

    PanelPointer::Effect mouseDown(int x, int y);
    // The action to report, if any, comes back through `click`; a click on the "more" line
    // scrolls instead.
    PanelPointer::Effect mouseUp(int x, int y, std::optional<Click>& click);
    PanelPointer::Effect mouseMove(int x, int y);
    PanelPointer::Effect mouseLeave();
    // Wheel turn in WHEEL_DELTA units over the page: three rows a notch, towards older versions
    // when turned towards the user. True when the list moved.
    bool wheel(int delta);
    // Moves the list by rows (positive: down towards older versions). True when it moved.
    bool scrollBy(int rows);

    const FwPanelModel& model() const { return model_; }
    const FwPanelLayout& layout() const { return layout_; }
    const PanelPointer& pointer() const { return pointer_; }
    // How often the page was laid out (a model equal to the shown one does not count).
    std::uint64_t layoutCount() const { return layoutCount_; }
    void buildScene(PanelScene& out) const;

  private:
    void relayout();

    FwPanelModel model_;
    FwPanelLayout layout_;
    PanelPointer pointer_;
    int width_ = 0;
    int height_ = 0;
    unsigned dpi_ = 96;
    int firstRow_ = 0;
    int wheelRemainder_ = 0;
    std::uint64_t layoutCount_ = 0;
};

}  // namespace zivra
