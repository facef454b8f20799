#pragma once
// Pure functions over a measurer; user-interface thread.
//
// Texts that do not fit their rectangle are shortened by the layout, so what the window draws
// is exactly what the model decided (and tests can see it): at the end, or for paths and
// sources in the middle, keeping the last path component or the channel name.

#include <string>

#include "ui/PanelTextMeasurer.h"

namespace zivra {

inline constexpr wchar_t kEllipsis[] = L"\u2026";
// Between a source's owner and its channel name in the panel's source choices ("CH1" of
// "Zivra Sim·CH1").
inline constexpr wchar_t kSourceSeparator = L'\u00B7';

// The text when it fits maxWidth, else its longest start followed by the ellipsis that fits,
// else the ellipsis alone (or nothing when even that does not fit).
std::wstring elideEnd(const std::wstring& text, int maxWidth, PanelFont font,
                      PanelTextMeasurer& measurer);

// The text when it fits, else as much of its start as fits, the ellipsis and its last path
// component (from the last slash or backslash on); when even the ellipsis and that component do
// not fit, they are shortened at the end.
std::wstring elidePath(const std::wstring& text, int maxWidth, PanelFont font,
                       PanelTextMeasurer& measurer);

// The text when it fits, else as much of its start as fits, the ellipsis (in place of the last
// source separator) and everything after that separator, so that choices of one device's channels
// stay told apart; without a separator, like elideEnd.
std::wstring elideSource(const std::wstring& text, int maxWidth, PanelFont font,
                         PanelTextMeasurer& measurer);

}  // namespace zivra
