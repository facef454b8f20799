// Runs on the user-interface thread only.
#include "ui/PanelPointer.h"

namespace zivra {

// A linear scan in list order, so where targets overlap the earlier one wins.
int PanelPointer::hit(const std::vector<PanelTarget>& targets, int x, int y) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].rect.contains(x, y))
            return static_cast<int>(i);
    }
    return -1;
}

PanelPointer::Effect PanelPointer::down(const std::vector<PanelTarget>& targets, int x, int y) {
    Effect e;
    // A miss stores -1, which clears any earlier press. The capture is taken only when a target
    // was hit, but the repaint always happens.
    pressed_ = hit(targets, x, y);
    e.capture = pressed_ >= 0;
    e.repaint = true;
    return e;
}

PanelPointer::Effect PanelPointer::up(const std::vector<PanelTarget>& targets, int x, int y) {
    Effect e;
    e.release = true;
    e.repaint = true;
    const int was = pressed_;
    pressed_ = -1;
    // A click needs the press and the release on the same index, an index still in range after a
    // relayout, and an enabled target; otherwise the release only repaints.
    if (was >= 0 && was < static_cast<int>(targets.size()) && hit(targets, x, y) == was &&
        targets[static_cast<std::size_t>(was)].enabled)
        e.clicked = targets[static_cast<std::size_t>(was)];
    return e;
}

PanelPointer::Effect PanelPointer::move(const std::vector<PanelTarget>& targets, int x, int y) {
    Effect e;
    const int now = hit(targets, x, y);
    // Repaints only when the hovered index really changes, so moves within one target cost
    // nothing.
    if (now != hovered_) {
        hovered_ = now;
        e.repaint = true;
    }
    return e;
}

PanelPointer::Effect PanelPointer::leave() {
    Effect e;
    e.repaint = hovered_ >= 0;
    hovered_ = -1;
    return e;
}

// Only indices past the new end are dropped; an index still in range stays and now points at
// whatever target holds that place.
void PanelPointer::targetsChanged(const std::vector<PanelTarget>& targets) {
    const int n = static_cast<int>(targets.size());
    if (pressed_ >= n)
        pressed_ = -1;
    if (hovered_ >= n)
        hovered_ = -1;
}

}  // namespace zivra
