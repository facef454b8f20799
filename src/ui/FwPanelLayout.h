#pragma once
// Runs on the user-interface thread only.
//
// The firmware page laid out for one model, client size and DPI: the header, list and bottom
// cards, the version rows (or the board-type grid, or one line of text), the buttons and the
// progress bar, the clickable targets with their enabling, and the scene the window paints.
// Only the rows that are shown are laid out, so a list of any length costs the same.

#include <cstdint>
#include <vector>

#include "ui/FwPanelModel.h"
#include "ui/PanelPointer.h"
#include "ui/PanelScene.h"

namespace zivra {

class FwPanelLayout {
  public:
    // The target of the "more" line: scrolls the list, handled by the page itself.
    static constexpr std::int32_t kMoreKind = 5;
    static constexpr int kMaxRows = 6;

    // firstRow: the first version row shown (the list's scroll position), clamped here.
    static FwPanelLayout compute(const FwPanelModel& model, int width, int height, unsigned dpi,
                                 int firstRow);

    // The scene with the pointer's pressed and hovered targets (indexes into targets, -1 none).
    void buildScene(const FwPanelModel& model, int pressed, int hovered, PanelScene& out) const;

    bool valid = false;
    unsigned dpi = 96;
    PixelRect headerCard, title, detail, versionText;
    PixelRect listCard;
    PixelRect listLine;  // the loading text or the list message
    PixelRect hint;      // the boot-loader hint
    PixelRect bottomCard, status, percent, progressBar;
    // Rows: model rows firstRow .. firstRow + shownRows - 1, then the "more" line when
    // hiddenBelow > 0.
    int firstRow = 0;
    int shownRows = 0;
    int hiddenBelow = 0;
    int maxFirstRow = 0;
    // In hit order: board buttons or version rows, the main button, the "关闭" button in phase
    // Idle, the "more" line.
    std::vector<PanelTarget> targets;

    friend bool operator==(const FwPanelLayout&, const FwPanelLayout&) = default;
};

}  // namespace zivra
