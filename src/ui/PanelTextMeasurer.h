#pragma once
// Runs on the user-interface thread.
//
// How wide a single line of text comes out in one of the left panel's fonts, in pixels at the
// DPI the fonts were made for. The layout uses it to shorten texts that do not fit; the window
// answers with GDI, tests with fixed advances.

#include <cstdint>
#include <string_view>

namespace zivra {

// The panel's four fonts, all normal weight.
enum class PanelFont : std::uint8_t {
    Body = 0,   // "Microsoft YaHei UI" 13
    Small = 1,  // "Microsoft YaHei UI" 11
    Large = 2,  // "Microsoft YaHei UI" 14
    Mono = 3,   // "Consolas" 14
};

class PanelTextMeasurer {
  public:
    virtual ~PanelTextMeasurer() = default;
    virtual int textWidth(PanelFont font, std::wstring_view text) = 0;
};

}  // namespace zivra
