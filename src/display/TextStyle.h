#pragma once
// Value types; any thread.
//
// A text format as a view asks for it: family, size in DIP and alignment. The painter creates
// one DirectWrite format per entry when its window is created (weight 400, normal style and
// stretch, locale "zh-CN"); the draw list names formats by their index in the view's table.

#include <cstdint>
#include <string_view>

namespace zivra {

enum class TextAlign : std::uint8_t { leading, centre, trailing };
enum class ParagraphAlign : std::uint8_t { top, centre, bottom };

struct TextStyle {
    std::wstring_view family;
    float size = 12.0f;  // DIP
    TextAlign align = TextAlign::leading;
    ParagraphAlign paragraph = ParagraphAlign::top;
    bool wrap = true;
};

}  // namespace zivra
