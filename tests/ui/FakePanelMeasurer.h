#pragma once
// Used on the test's thread only.

#include <string_view>

#include "ui/Dpi.h"
#include "ui/PanelTextMeasurer.h"

namespace zivra::test {

// Fixed advances: CJK and other wide characters take the font's size, everything else half
// of it, at the measurer's DPI.
class FakePanelMeasurer : public PanelTextMeasurer {
  public:
    explicit FakePanelMeasurer(unsigned dpi = 96) : dpi_(dpi) {}

    int textWidth(PanelFont font, std::wstring_view text) override {
        ++calls;
        const int size = scaleForDpi(fontSize(font), dpi_);
        int width = 0;
        for (const wchar_t c : text)
            width += c >= 0x2E80 ? size : size / 2;
        return width;
    }

    static int fontSize(PanelFont font) {
        switch (font) {
            case PanelFont::small11:
                return 11;
            case PanelFont::title14:
            case PanelFont::mono14:
                return 14;
            default:
                return 13;
        }
    }

    void setDpi(unsigned dpi) { dpi_ = dpi; }
    int calls = 0;

  private:
    unsigned dpi_;
};

}  // namespace zivra::test
