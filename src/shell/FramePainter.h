#pragma once
// Runs on the user-interface thread only. Windows only.
//
// GDI painting of the main window's own surfaces: the status line, the diagnostics strip with
// its button, the tab strip and the splitter line. Everything it draws was computed by the
// portable layout and controllers; it only holds the two fonts.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/MainLayout.h"
#include "shell/TabStripLayout.h"

namespace zivra {

struct FramePaintState {
    const MainLayout* layout = nullptr;
    const TabStripLayout* strip = nullptr;
    std::vector<std::wstring> titles;  // one per laid-out device tab, in strip order
    std::int32_t currentId = -1;
    std::int32_t hoveredTab = -1;
    std::int32_t hoveredClose = -1;
    bool diagButtonHovered = false;
    bool diagnosticsShown = false;
    const std::wstring* status = nullptr;
    const std::wstring* diagnostics = nullptr;
};

class FramePainter {
  public:
    FramePainter() = default;
    FramePainter(const FramePainter&) = delete;
    FramePainter& operator=(const FramePainter&) = delete;
    ~FramePainter();

    // Paints what intersects the update rectangle; fonts are made again when the DPI changed.
    void paint(HDC dc, const RECT& update, unsigned dpi, const FramePaintState& state);

  private:
    void ensureFonts(unsigned dpi);
    void releaseFonts();
    void paintStatus(HDC dc, unsigned dpi, const FramePaintState& state);
    void paintTabs(HDC dc, unsigned dpi, const FramePaintState& state);

    HFONT statusFont_ = nullptr;
    HFONT diagnosticsFont_ = nullptr;
    unsigned fontDpi_ = 0;
};

}  // namespace zivra
