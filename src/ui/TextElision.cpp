// Runs on the user-interface thread only.
#include "ui/TextElision.h"

namespace zivra {
namespace {

// The longest n in [0, limit] for which fits(n) holds, given that fits is monotonic (true up to
// some n, false after); -1 when even fits(0) fails.
template <typename Fits>
int longestFitting(int limit, Fits fits) {
    if (!fits(0))
        return -1;
    int low = 0;
    int high = limit;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// Never cut between the two halves of a surrogate pair.
int wholeCharacters(const std::wstring& text, int n) {
    if (n > 0 && text[static_cast<std::size_t>(n) - 1] >= 0xD800 &&
        text[static_cast<std::size_t>(n) - 1] <= 0xDBFF)
        return n - 1;
    return n;
}

}  // namespace

std::wstring elideEnd(const std::wstring& text, int maxWidth, PanelFont font,
                      PanelTextMeasurer& measurer) {
    if (measurer.textWidth(font, text) <= maxWidth)
        return text;
    const std::wstring ellipsis = kEllipsis;
    const int n = longestFitting(static_cast<int>(text.size()), [&](int k) {
        return measurer.textWidth(font, text.substr(0, static_cast<std::size_t>(k)) + ellipsis) <=
               maxWidth;
    });
    if (n < 0)
        return {};
    return text.substr(0, static_cast<std::size_t>(wholeCharacters(text, n))) + ellipsis;
}

namespace {

// As much of the text before cut as fits, the ellipsis and the text from keep on; when even the
// ellipsis and that tail do not fit, they are shortened at the end.
std::wstring elideBefore(const std::wstring& text, std::size_t cut, std::size_t keep, int maxWidth,
                         PanelFont font, PanelTextMeasurer& measurer) {
    const std::wstring tail = std::wstring(kEllipsis) + text.substr(keep);
    const int n = longestFitting(static_cast<int>(cut), [&](int k) {
        return measurer.textWidth(font, text.substr(0, static_cast<std::size_t>(k)) + tail) <=
               maxWidth;
    });
    if (n < 0)
        return elideEnd(tail, maxWidth, font, measurer);
    return text.substr(0, static_cast<std::size_t>(wholeCharacters(text, n))) + tail;
}

}  // namespace

std::wstring elidePath(const std::wstring& text, int maxWidth, PanelFont font,
                       PanelTextMeasurer& measurer) {
    if (measurer.textWidth(font, text) <= maxWidth)
        return text;
    const std::size_t cut = text.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0)
        return elideEnd(text, maxWidth, font, measurer);
    return elideBefore(text, cut, cut, maxWidth, font, measurer);
}

std::wstring elideSource(const std::wstring& text, int maxWidth, PanelFont font,
                         PanelTextMeasurer& measurer) {
    if (measurer.textWidth(font, text) <= maxWidth)
        return text;
    const std::size_t cut = text.find_last_of(kSourceSeparator);
    if (cut == std::wstring::npos || cut == 0)
        return elideEnd(text, maxWidth, font, measurer);
    // The ellipsis stands between the two parts instead of the separator: every pixel counts.
    return elideBefore(text, cut, cut + 1, maxWidth, font, measurer);
}

}  // namespace zivra
