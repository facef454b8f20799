#pragma once
// Runs on the user-interface thread only.
//
// The left panel apart from its window: the model copy, the layout for the client size and
// DPI, and the presentation state (scroll offset, hovered and pressed item, the unfolded
// coupling choice, the scrollbar drag, the blink phase). The window feeds it sizes and mouse
// positions in client pixels and does what the returned effects say (repaint, capture,
// report an action or a device key).

#include <cstdint>
#include <optional>
#include <utility>

#include "common/DeviceKey.h"
#include "ui/LeftPanelLayout.h"

namespace zivra {

class LeftPanelState {
  public:
    struct Effects {
        bool repaint = false;
        bool capture = false;  // take the mouse capture
        bool release = false;  // let it go
        // An action for the main window, with its argument.
        std::optional<std::pair<LeftPanelAction, std::int32_t>> action;
        // A double-clicked device row's key.
        std::optional<DeviceKey> connect;
    };

    struct Scrollbar {
        PixelRect track;
        PixelRect thumb;
    };

    static constexpr int kMinThumb = 24;

    explicit LeftPanelState(PanelTextMeasurer& measurer) : measurer_(&measurer) {}

    // A new model: an unfolded channel that no longer exists folds, the layout is rebuilt, the
    // offset kept within the content, and without a busy device row the blink is on.
    void setModel(LeftPanelModel model);
    // The client size in pixels at a DPI; an empty client area keeps the previous layout.
    void resize(int width, int height, unsigned dpi);
    // The fonts changed (same size and DPI): lay out again.
    void relayout();
    void scrollBy(int pixels);

    Effects mouseDown(int x, int y);
    Effects mouseUp(int x, int y);
    Effects doubleClick(int x, int y);
    Effects mouseMove(int x, int y);
    Effects mouseLeave();
    // The capture went elsewhere: a drag or a press ends without reporting anything.
    Effects captureLost();

    // The blink: its timer runs while some device row is busy; each tick flips the phase.
    bool blinkWanted() const;
    bool blinkOn() const { return blinkOn_; }
    void blinkTick() { blinkOn_ = !blinkOn_; }

    const LeftPanelModel& model() const { return model_; }
    const LeftPanelScene& scene() const { return scene_; }
    int scrollOffset() const { return offset_; }
    int hovered() const { return hovered_; }
    int pressed() const { return pressed_; }
    std::int32_t expandedChannel() const { return expanded_; }
    bool dragging() const { return dragging_; }
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned dpi() const { return dpi_; }
    // Shown only while the content is taller than the client area.
    std::optional<Scrollbar> scrollbar() const;

  private:
    int maxOffset() const;
    void clampOffset();
    int hitAt(int x, int y) const;
    bool onScrollbar(int x) const;
    Effects release(int x, int y);

    PanelTextMeasurer* measurer_;
    LeftPanelModel model_;
    LeftPanelScene scene_;
    int width_ = 0;
    int height_ = 0;
    unsigned dpi_ = 96;
    int offset_ = 0;
    int hovered_ = -1;
    int pressed_ = -1;
    std::int32_t expanded_ = -1;
    bool dragging_ = false;
    int grab_ = 0;
    bool blinkOn_ = true;
};

}  // namespace zivra
