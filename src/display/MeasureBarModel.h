#pragma once
// Runs on the user-interface thread only.
//
// The portable half of the measurement bar: the cards, the status item on the right and how
// both are laid out at a given width. MeasureBar (the window) paints what buildScene produces.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/DrawList.h"
#include "display/TextStyle.h"
#include "engine/MeasureCard.h"

namespace zivra {

class MeasureBarModel {
  public:
    static constexpr float kHeight = 64.0f;

    static constexpr std::uint8_t kTitleFormat = 0;   // "Microsoft YaHei UI" 10
    static constexpr std::uint8_t kStatusFormat = 1;  // "Consolas" 12
    static constexpr std::uint8_t kValueFormat = 2;   // "Consolas" 14, centred
    static constexpr std::uint8_t kSavedFormat = 3;   // "Consolas" 10
    static const std::array<TextStyle, 4>& textFormats();

    static constexpr std::uint32_t kBackground = 0xFF0A0D10;
    static constexpr std::uint32_t kSeparator = 0xFF262D34;
    static constexpr std::uint32_t kCursorFill = 0xFF1A2733;
    static constexpr std::uint32_t kCursorBorder = 0xFF2C4258;
    static constexpr std::uint32_t kMeasureFill = 0xFF2A2320;
    static constexpr std::uint32_t kMeasureBorder = 0xFF4A3F36;
    static constexpr std::uint32_t kRecordingDot = 0xFFE5484D;
    static constexpr std::uint32_t kLabel = 0xFF8A939C;
    static constexpr std::uint32_t kValue = 0xFFC8CDD2;

    // Each returns true when something shown changed (the window then repaints).
    bool setCards(bool show, const std::vector<MeasureCard>& cards);
    bool setRecording(bool recording, std::int64_t points);
    bool setSavedText(const std::wstring& text);
    bool setStatusText(const std::wstring& text);

    const std::vector<MeasureCard>& cards() const { return cards_; }
    bool show() const { return show_; }

    // Width of each of n cards in a bar w DIP wide: what is left beside the margins and the
    // status column, shared out, kept within 88 .. 120.
    static float cardWidth(float w, std::size_t n);
    // Card i's rectangle.
    static RectF cardRect(float cardWidth, std::size_t i);
    // "记录中 N 点"
    static std::wstring recordingText(std::int64_t points);

    // The bar at w DIP wide; nothing when w is not positive.
    void buildScene(float w, DrawList& out) const;

  private:
    std::vector<MeasureCard> cards_;
    bool show_ = false;
    bool recording_ = false;
    std::int64_t points_ = 0;
    std::wstring savedText_;
    std::wstring statusText_;
};

}  // namespace zivra
