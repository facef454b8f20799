// Runs on the user-interface thread only.
#include "ui/PanelRowBuilder.h"

#include <algorithm>

#include "ui/Dpi.h"
#include "ui/TextElision.h"

namespace zivra {
namespace {

// Device-independent sizes, scaled with s() where used: the drawn box, the larger square that
// takes its clicks, the gap before the label and a button's text margin.
constexpr int kCheckSize = 14;
constexpr int kCheckHit = 28;
constexpr int kCheckLabelGap = 8;
constexpr int kTextInset = 4;  // each side of a button's text

}  // namespace

// a_ is the card width: the client width less the scrollbar room. If s(6) is 6, a width of 300
// gives a_ 294 and r() 282.
PanelRowBuilder::PanelRowBuilder(LeftPanelScene& scene, const LeftPanelModel& model, int width,
                                 unsigned dpi, PanelTextMeasurer& measurer)
    : scene_(scene),
      model_(model),
      dpi_(dpi),
      measurer_(measurer),
      a_(width - scaleForDpi(kScrollbarRoom, dpi)) {}

int PanelRowBuilder::s(int dip) const {
    return scaleForDpi(dip, dpi_);
}

PixelRect PanelRowBuilder::centred(int left, int width, int h, int height) const {
    // Integer division rounds the top down: a 24 high button in a 28 high row starts at y_ + 2.
    const int top = y_ + (h - height) / 2;
    return {left, top, left + width, top + height};
}

void PanelRowBuilder::beginCard(const std::wstring& title) {
    // The top is kept so endCard can frame everything added in between.
    cardTop_ = y_;
    y_ += s(kPadding);
    text({s(kPadding), y_, r(), y_ + s(kTitleHeight)}, title, PanelFont::small11,
         LeftPanelColors::kDim);
    y_ += s(kTitleHeight);
}

void PanelRowBuilder::endCard() {
    // contentHeight is the bottom of the last finished card; the gap after it is not counted.
    y_ += s(kPadding);
    scene_.cards.push_back({0, cardTop_, a_, y_});
    scene_.contentHeight = y_;
    y_ += s(kCardGap);
}

void PanelRowBuilder::text(const PixelRect& rect, const std::wstring& text, PanelFont font,
                           std::uint32_t color, bool pathEllipsis, bool blink) {
    PanelText item;
    item.rect = rect;
    // A rectangle of negative width gives a room of 0 rather than a negative width. The scene
    // keeps the shortened text, not the given one.
    const int room = std::max(0, rect.width());
    item.text = pathEllipsis ? elidePath(text, room, font, measurer_)
                             : elideEnd(text, room, font, measurer_);
    item.font = font;
    item.color = color;
    item.pathEllipsis = pathEllipsis;
    item.blink = blink;
    scene_.texts.push_back(std::move(item));
}

void PanelRowBuilder::label(int x, int width, int height, const std::wstring& label) {
    text({x, y_, x + width, y_ + height}, label, PanelFont::body13, LeftPanelColors::kDim);
}

int PanelRowBuilder::hit(const PixelRect& rect, LeftPanelAction action, std::int32_t argument,
                         std::int32_t deviceRow) {
    PanelHit h;
    h.rect = rect;
    h.action = action;
    h.argument = argument;
    h.deviceRow = deviceRow;
    // Enabled is decided once, from the model at layout time. The returned index is how buttons
    // and choices find their own hit item.
    h.enabled = leftPanelActionEnabled(model_, action);
    scene_.hits.push_back(h);
    return static_cast<int>(scene_.hits.size()) - 1;
}

void PanelRowBuilder::button(const PixelRect& rect, const std::wstring& text,
                             LeftPanelAction action, std::int32_t argument, bool step,
                             bool latched) {
    PanelButton b;
    b.rect = rect;
    const PanelFont font = step ? PanelFont::title14 : PanelFont::body13;
    // Step buttons use the 14-pixel title font, the others body13; the text loses kTextInset on
    // each side.
    b.text = elideEnd(text, std::max(0, rect.width() - 2 * s(kTextInset)), font, measurer_);
    b.step = step;
    b.latched = latched;
    b.hit = hit(rect, action, argument);
    b.enabled = scene_.hits[static_cast<std::size_t>(b.hit)].enabled;
    scene_.buttons.push_back(std::move(b));
}

void PanelRowBuilder::wideButton(const std::wstring& label, LeftPanelAction action, bool latched) {
    button({s(kPadding), y_, r(), y_ + s(kRowHeight)}, label, action, -1, false, latched);
    y_ += s(kRowHeight);
}

int PanelRowBuilder::stepPair(int h, LeftPanelAction up, LeftPanelAction down,
                              std::int32_t argument) {
    // At scale 1 with r() 282: the up button spans 250..282, the down button 212..244, and 212 is
    // returned.
    const int upLeft = r() - s(kStepWidth);
    const int downLeft = upLeft - s(kStepGap) - s(kStepWidth);
    // Painting order follows the layout; hit order does not matter as they do not overlap.
    button(centred(downLeft, s(kStepWidth), h, s(kButtonHeight)), L"\u2212", down, argument, true);
    button(centred(upLeft, s(kStepWidth), h, s(kButtonHeight)), L"\uFF0B", up, argument, true);
    return downLeft;
}

void PanelRowBuilder::rightButton(int width, int h, const std::wstring& label,
                                  LeftPanelAction action, std::int32_t argument) {
    button(centred(r() - width, width, h, s(kButtonHeight)), label, action, argument);
}

void PanelRowBuilder::choiceRow(const std::wstring& rowLabel, const std::vector<Choice>& choices) {
    label(s(kPadding), s(kLabelWidth), s(kRowHeight), rowLabel);
    const int n = static_cast<int>(choices.size());
    // An empty choice list still takes one row, so the label keeps its place.
    if (n == 0) {
        y_ += s(kRowHeight);
        return;
    }
    const int perLine = std::min(n, kChipsPerLine);
    // At scale 1 with a_ 294 and 4 chips: 294 - 24 - 24 - 28 = 218, so each chip is 54 wide. They
    // start at x 40, 102, 164 and 226, and the last ends at 280, within r() 282.
    const int room =
        a_ - s(kChoiceGap) * (perLine - 1) - s(2 * kPadding) - s(kChoiceLeft - kPadding);
    const int width = std::clamp(room / perLine, s(kChoiceMin), s(kChoiceMax));
    int x = s(kChoiceLeft);
    int line = 0;
    for (int i = 0; i < n; ++i) {
        // The check is skipped for the first chip, so it is placed even when wider than the row.
        if (i > 0 && x + width > r()) {
            x = s(kChoiceLeft);
            ++line;
        }
        const Choice& c = choices[static_cast<std::size_t>(i)];
        // The chip's line offset, then centred in its 28-pixel line.
        const int top = y_ + line * s(kRowHeight) + (s(kRowHeight) - s(kButtonHeight)) / 2;
        PanelChoice item;
        item.rect = {x, top, x + width, top + s(kButtonHeight)};
        item.text = elideSource(c.text, std::max(0, width - 2 * s(kTextInset)), PanelFont::body13,
                                measurer_);
        item.selected = c.selected;
        const int h = hit(item.rect, c.action, c.argument);
        item.enabled = scene_.hits[static_cast<std::size_t>(h)].enabled;
        scene_.choices.push_back(std::move(item));
        x += width + s(kChoiceGap);
    }
    // Advances past every line used, so two wrapped lines take 56 at scale 1.
    y_ += (line + 1) * s(kRowHeight);
}

int PanelRowBuilder::checkBox(const std::wstring& checkLabel, bool checked, LeftPanelAction action,
                              int labelWidth) {
    // At scale 1 with y_ 100: the box is 12..26 by 107..121, its centre is (19, 114), the hit
    // square is 5..33 by 100..128, and the label starts at x 34.
    const PixelRect box = centred(s(kPadding), s(kCheckSize), s(kRowHeight), s(kCheckSize));
    scene_.checks.push_back({box, checked});
    // The box is small; the hit square around it is easier to click.
    const int cx = box.left + box.width() / 2;
    const int cy = box.top + box.height() / 2;
    const int half = s(kCheckHit) / 2;
    hit({cx - half, cy - half, cx - half + s(kCheckHit), cy - half + s(kCheckHit)}, action, -1);
    const int left = box.right + s(kCheckLabelGap);
    // A labelWidth of 0 or less runs the label to r().
    const int right = labelWidth > 0 ? left + labelWidth : r();
    text({left, y_, right, y_ + s(kRowHeight)}, checkLabel, PanelFont::body13, labelColor(action));
    return right;
}

std::uint32_t PanelRowBuilder::labelColor(LeftPanelAction action) const {
    // This is the same test hit() uses, so a label dims exactly when clicking its box does
    // nothing.
    return leftPanelActionEnabled(model_, action) ? LeftPanelColors::kText : LeftPanelColors::kDim;
}

}  // namespace zivra
