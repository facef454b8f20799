#pragma once
// Runs on the user-interface thread.
//
// The one thing a view model needs from the text engine: how large a text comes out in one of
// its formats. The Windows painter answers with a DirectWrite layout, which it keeps and draws
// again for a measuredText item of the same text; tests answer with fixed advances.

#include <cstdint>
#include <string_view>

namespace zivra {

struct TextExtent {
    float width = 0.0f;
    float height = 0.0f;
};

class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    // The extent of text laid out in format within maxWidth x maxHeight DIP.
    virtual TextExtent measure(std::uint8_t format, std::wstring_view text, float maxWidth,
                               float maxHeight) = 0;
};

}  // namespace zivra
