#pragma once
// Runs on the user-interface thread only.
//
// The pages' button behaviour over a list of clickable targets: a press remembers the target
// under the pointer, a release over that same target reports it when it is enabled, moves track
// the hovered target. Both GDI pages (firmware, settings) follow these rules; the window only
// captures the mouse and repaints as told.

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/PixelRect.h"

namespace zivra {

struct PanelTarget {
    PixelRect rect;
    std::int32_t kind = 0;
    std::int32_t value = 0;
    bool enabled = true;

    friend bool operator==(const PanelTarget&, const PanelTarget&) = default;
};

class PanelPointer {
  public:
    struct Effect {
        bool repaint = false;
        bool capture = false;  // down: capture the mouse
        bool release = false;  // up: release the capture
        std::optional<PanelTarget> clicked;
    };

    // The index of the first target containing the point, -1 for none.
    static int hit(const std::vector<PanelTarget>& targets, int x, int y);

    Effect down(const std::vector<PanelTarget>& targets, int x, int y);
    Effect up(const std::vector<PanelTarget>& targets, int x, int y);
    Effect move(const std::vector<PanelTarget>& targets, int x, int y);
    Effect leave();
    // The targets were laid out anew: a press or hover on a target that no longer exists ends.
    void targetsChanged(const std::vector<PanelTarget>& targets);

    int pressed() const { return pressed_; }
    int hovered() const { return hovered_; }

  private:
    int pressed_ = -1;
    int hovered_ = -1;
};

}  // namespace zivra
