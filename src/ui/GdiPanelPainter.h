#pragma once
// Runs on the user-interface thread only. Windows only.
//
// Paints a PanelScene with GDI, double-buffered: the whole client area is drawn into a memory
// bitmap and copied to the window in one step, so a page never flickers. Holds the pages' four
// fonts for one DPI and makes them again when the DPI changes.

#include <windows.h>

#include <array>

#include "ui/PanelScene.h"

namespace zivra {

class GdiPanelPainter {
  public:
    GdiPanelPainter() = default;
    GdiPanelPainter(const GdiPanelPainter&) = delete;
    GdiPanelPainter& operator=(const GdiPanelPainter&) = delete;
    ~GdiPanelPainter();

    // Paints the scene over the client rectangle (0, 0, width, height) of dc.
    void paint(HDC dc, int width, int height, unsigned dpi, const PanelScene& scene);

  private:
    void ensureFonts(unsigned dpi);
    void releaseFonts();
    void draw(HDC dc, const PanelScene& scene);

    std::array<HFONT, kPanelFontCount> fonts_{};
    unsigned fontDpi_ = 0;
};

}  // namespace zivra
