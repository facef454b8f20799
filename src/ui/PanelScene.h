#pragma once
// Built and read on the user-interface thread.
//
// What one of the GDI-drawn pages (the firmware page, the settings page) paints, as plain
// values in window pixels and drawing order: boxes with an optional border and round corners,
// and single-line texts. The portable layouts fill it; the window's painter only carries it out,
// so every place, colour and text is checked natively.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/PixelRect.h"
#include "ui/PanelFont.h"

namespace zivra {

enum class PanelAlign : std::uint8_t { left, centre, right };

struct PanelItem {
    enum class Kind : std::uint8_t { box, text };

    Kind kind = Kind::box;
    PixelRect rect;
    std::uint32_t color = 0;   // box: fill; text: text colour (ARGB)
    std::uint32_t border = 0;  // box: border colour, 0 for none
    int radius = 0;            // box: corner radius in pixels
    PanelFont font = PanelFont::body13;
    PanelAlign align = PanelAlign::left;
    std::wstring text;

    friend bool operator==(const PanelItem&, const PanelItem&) = default;
};

struct PanelScene {
    std::uint32_t background = 0;
    std::vector<PanelItem> items;

    void box(const PixelRect& r, std::uint32_t fill, std::uint32_t border, int radius) {
        PanelItem item;
        item.rect = r;
        item.color = fill;
        item.border = border;
        item.radius = radius;
        items.push_back(std::move(item));
    }
    void text(const PixelRect& r, std::wstring s, PanelFont font, std::uint32_t color,
              PanelAlign align = PanelAlign::left) {
        PanelItem item;
        item.kind = PanelItem::Kind::text;
        item.rect = r;
        item.color = color;
        item.font = font;
        item.align = align;
        item.text = std::move(s);
        items.push_back(std::move(item));
    }
};

// The pages' shared dark palette.
namespace panel_colors {
inline constexpr std::uint32_t kBackground = 0xFF0A0D10;
inline constexpr std::uint32_t kCard = 0xFF14181D;
inline constexpr std::uint32_t kBorder = 0xFF262D34;
inline constexpr std::uint32_t kText = 0xFFC8CDD2;
inline constexpr std::uint32_t kDim = 0xFF8A939C;
inline constexpr std::uint32_t kHover = 0xFF1C2228;
inline constexpr std::uint32_t kPressed = 0xFF232B33;
inline constexpr std::uint32_t kSelected = 0xFF21272E;
inline constexpr std::uint32_t kAccent = 0xFF2196F3;
inline constexpr std::uint32_t kGood = 0xFF4CAF50;
inline constexpr std::uint32_t kOrange = 0xFFFF8C1A;
inline constexpr std::uint32_t kError = 0xFFE5534B;
}  // namespace panel_colors

}  // namespace zivra
