#pragma once
// Runs on the user-interface thread only.
//
// The row kinds the left panel's cards are made of (card frame and title, labels, values,
// buttons, step pairs, choice rows, check boxes), placed at a running y in window pixels. Every
// constant is a device-independent size scaled with the DPI where it is used, as the window
// would scale it. LeftPanelLayout stacks the cards with it.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/LeftPanelScene.h"

namespace zivra {

class PanelRowBuilder {
  public:
    // One button of a choice or chip row.
    struct Choice {
        std::wstring text;
        LeftPanelAction action = LeftPanelAction::None;
        std::int32_t argument = -1;
        bool selected = false;
    };

    static constexpr int kScrollbarRoom = 6;
    static constexpr int kPadding = 12;
    static constexpr int kTitleHeight = 20;
    static constexpr int kCardGap = 8;
    static constexpr int kRowHeight = 28;
    static constexpr int kButtonHeight = 24;
    static constexpr int kStepWidth = 32;
    static constexpr int kStepGap = 6;
    static constexpr int kLabelWidth = 44;
    static constexpr int kChoiceLeft = 40;
    static constexpr int kChoiceGap = 8;
    static constexpr int kChoiceMin = 44;
    static constexpr int kChoiceMax = 64;
    static constexpr int kChipsPerLine = 4;

    PanelRowBuilder(LeftPanelScene& scene, const LeftPanelModel& model, int width, unsigned dpi,
                    PanelTextMeasurer& measurer);

    // A device-independent size in pixels at the layout's DPI.
    int s(int dip) const;
    // Cards span 0..a(); content ends at r() = a() - 12.
    int a() const { return a_; }
    int r() const { return a_ - s(kPadding); }
    int y() const { return y_; }
    void advance(int pixels) { y_ += pixels; }

    // A card with its title; rows follow at y().
    void beginCard(const std::wstring& title);
    void endCard();

    // A text item, shortened to its rectangle.
    void text(const PixelRect& rect, const std::wstring& text, PanelFont font, std::uint32_t color,
              bool pathEllipsis = false, bool blink = false);
    // A dim row label at x with the given width over the row starting at y().
    void label(int x, int width, int height, const std::wstring& text);

    // A hit item; enabled as the model allows the action. Returns its index.
    int hit(const PixelRect& rect, LeftPanelAction action, std::int32_t argument,
            std::int32_t deviceRow = -1);
    // A plain button with its hit item.
    void button(const PixelRect& rect, const std::wstring& text, LeftPanelAction action,
                std::int32_t argument, bool step = false, bool latched = false);
    // A full-width button row of 28.
    void wideButton(const std::wstring& text, LeftPanelAction action, bool latched = false);
    // "＋" outermost right and "−" left of it, vertically centred in a row of height h at y();
    // returns the left edge of the pair.
    int stepPair(int h, LeftPanelAction up, LeftPanelAction down, std::int32_t argument);
    // A button of the given width at the right end of a row of height h at y().
    void rightButton(int width, int h, const std::wstring& text, LeftPanelAction action,
                     std::int32_t argument);

    // A label and its buttons from x 40, equally wide for min(n, 4) buttons within 44..64,
    // wrapping to a further 28-pixel line when the next one would pass the right edge.
    void choiceRow(const std::wstring& label, const std::vector<Choice>& choices);
    // A check box at x 12 vertically centred in a 28-pixel row at y() (its hit item the 28 x 28
    // square around it) and its label, labelWidth wide or up to the right edge when 0; returns
    // the x where the label ends. The caller advances past the row.
    int checkBox(const std::wstring& label, bool checked, LeftPanelAction action,
                 int labelWidth = 0);

    // Enabled check boxes' labels are light, disabled ones dim.
    std::uint32_t labelColor(LeftPanelAction action) const;

  private:
    PixelRect centred(int left, int width, int h, int height) const;

    LeftPanelScene& scene_;
    const LeftPanelModel& model_;
    unsigned dpi_;
    PanelTextMeasurer& measurer_;
    int a_;
    int y_ = 0;
    int cardTop_ = 0;
};

}  // namespace zivra
