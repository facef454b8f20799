#pragma once
// Value types; built and read on the user-interface thread.
//
// The laid-out left panel: everything the window paints, in painting order, and the hit items
// the mouse is tested against. Rectangles are window pixels in content coordinates (before
// scrolling); texts are already shortened to fit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/PixelRect.h"
#include "ui/LeftPanelModel.h"
#include "ui/PanelTextMeasurer.h"

namespace zivra {

// Colours (ARGB).
struct LeftPanelColors {
    static constexpr std::uint32_t kBackground = 0xFF0A0D10;
    static constexpr std::uint32_t kCard = 0xFF14181D;
    static constexpr std::uint32_t kBorder = 0xFF262D34;
    static constexpr std::uint32_t kText = 0xFFC8CDD2;
    static constexpr std::uint32_t kDim = 0xFF8A939C;
    static constexpr std::uint32_t kAccent = 0xFF2196F3;
    static constexpr std::uint32_t kOnline = 0xFF4CAF50;
    static constexpr std::uint32_t kExceeded = 0xFFE5484D;
    static constexpr std::uint32_t kButton = 0xFF14181D;
    static constexpr std::uint32_t kHover = 0xFF1C2228;
    static constexpr std::uint32_t kPressed = 0xFF232B33;
    static constexpr std::uint32_t kCouplingBox = 0xFF1C2228;
    static constexpr std::uint32_t kCouplingHover = 0xFF232B33;
    static constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    // Offline status dots and hidden channels' chips.
    static constexpr std::uint32_t kGrey = 0xFF5A636C;
};

// A single line of text, vertically centred in its rectangle.
struct PanelText {
    PixelRect rect;
    std::wstring text;
    PanelFont font = PanelFont::body13;
    std::uint32_t color = LeftPanelColors::kText;
    bool pathEllipsis = false;  // shortened in the middle rather than at the end
    bool blink = false;         // drawn only in the blink's on-phase
};

// A channel's colour chip with its name in white, centred.
struct PanelChip {
    PixelRect rect;
    std::wstring text;
    std::uint32_t color = 0;
};

struct PanelDot {
    PixelRect rect;
    bool on = false;  // green, else grey
};

struct PanelCheck {
    PixelRect rect;
    bool checked = false;
};

// One button of a choice or chip row.
struct PanelChoice {
    PixelRect rect;
    std::wstring text;
    bool selected = false;
    bool enabled = true;
};

struct PanelButton {
    PixelRect rect;
    std::wstring text;
    bool enabled = true;
    bool step = false;     // "＋"/"−", drawn in the large font
    bool latched = false;  // drawn pressed whatever the mouse does (recording)
    int hit = -1;          // its hit item, for the hover and pressed fills
};

struct PanelHit {
    PixelRect rect;
    LeftPanelAction action = LeftPanelAction::None;
    std::int32_t argument = -1;
    std::int32_t deviceRow = -1;  // the row index of a device row
    bool enabled = true;
};

// The unfolded coupling choice of one channel.
struct PanelCouplingBox {
    PixelRect box;
    PixelRect dcLine;
    PixelRect acLine;
    int dcHit = -1;
    int acHit = -1;
};

struct LeftPanelScene {
    std::vector<PixelRect> cards;
    std::optional<PanelCouplingBox> coupling;
    std::vector<PanelText> texts;
    std::vector<PanelChip> chips;
    std::vector<PanelDot> dots;
    std::vector<PanelCheck> checks;
    std::vector<PanelChoice> choices;
    std::vector<PanelButton> buttons;
    std::vector<PanelHit> hits;
    int contentHeight = 0;

    // The first hit item containing the content point; -1 for none.
    int hitAt(int x, int y) const;
};

}  // namespace zivra
