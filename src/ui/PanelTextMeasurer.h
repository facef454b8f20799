#pragma once
// Runs on the user-interface thread.
//
// How wide a single line of text comes out in one of the left panel's fonts, in pixels at the
// DPI the fonts were made for. The layout uses it to shorten texts that do not fit; the window
// answers with GDI, tests with fixed advances.

#include <string_view>

#include "ui/PanelFont.h"

namespace zivra {

class PanelTextMeasurer {
  public:
    virtual ~PanelTextMeasurer() = default;
    virtual int textWidth(PanelFont font, std::wstring_view text) = 0;
};

}  // namespace zivra
