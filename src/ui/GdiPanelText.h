#pragma once
// Runs on the user-interface thread only. Windows only.
//
// The left panel's four GDI fonts for one DPI, and text measuring with them (for the layout's
// shortening of texts). Fonts are made again when the DPI changes.

#include <windows.h>

#include <array>

#include "ui/PanelTextMeasurer.h"

namespace zivra {

class GdiPanelText : public PanelTextMeasurer {
  public:
    GdiPanelText() = default;
    GdiPanelText(const GdiPanelText&) = delete;
    GdiPanelText& operator=(const GdiPanelText&) = delete;
    ~GdiPanelText() override;

    // Makes the fonts for dpi unless they exist for it; true when they were (re)made.
    bool ensure(unsigned dpi);
    HFONT font(PanelFont font) const { return fonts_[static_cast<std::size_t>(font)]; }
    unsigned dpi() const { return dpi_; }

    int textWidth(PanelFont font, std::wstring_view text) override;

  private:
    void release();

    std::array<HFONT, 4> fonts_{};
    unsigned dpi_ = 0;
    HDC measureDc_ = nullptr;
};

}  // namespace zivra
