#pragma once
// Used on the user-interface thread.
//
// The four fonts of the GDI-drawn panels (the left panel, the firmware page, the settings page):
// "Microsoft YaHei UI" at 13, 11 and 14 pixels and "Consolas" at 14, all of normal weight,
// scaled to the window's DPI by the painters.

#include <cstdint>

namespace zivra {

enum class PanelFont : std::uint8_t { body13 = 0, small11 = 1, title14 = 2, mono14 = 3 };
inline constexpr int kPanelFontCount = 4;

}  // namespace zivra
