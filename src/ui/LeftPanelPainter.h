#pragma once
// Runs on the user-interface thread only. Windows only.
//
// Paints a laid-out left panel with GDI, off screen and then in one copy: cards, the unfolded
// coupling choice, texts, chips, status dots, check boxes, choice buttons, plain buttons and the
// scrollbar, in that order, shifted by the scroll offset. It decides nothing about geometry.

#include <windows.h>

#include "ui/GdiPanelText.h"
#include "ui/LeftPanelState.h"

namespace zivra {

class LeftPanelPainter {
  public:
    // Paints the whole client area (width x height pixels) of the panel into dc.
    static void paint(HDC dc, int width, int height, const LeftPanelState& state,
                      GdiPanelText& text);
};

}  // namespace zivra
