// Runs on the user-interface thread only.
#include "display/MeasureBarModel.h"

#include <algorithm>

namespace zivra {
namespace {

constexpr float kCardTop = 10.0f;
constexpr float kCardBottom = 54.0f;
constexpr float kCardGap = 8.0f;
constexpr float kLeftMargin = 16.0f;
constexpr float kStatusColumn = 160.0f;
constexpr float kRightMargin = 16.0f;
constexpr float kLineHeight = 17.0f;

}  // namespace

// Built once; the order must match the kTitleFormat..kSavedFormat indices, because draw items name
// a format only by its index in this table.
const std::array<TextStyle, 4>& MeasureBarModel::textFormats() {
    static const std::array<TextStyle, 4> formats = {
        TextStyle{L"Microsoft YaHei UI", 10.0f},
        TextStyle{L"Consolas", 12.0f},
        TextStyle{L"Consolas", 14.0f, TextAlign::centre},
        TextStyle{L"Consolas", 10.0f},
    };
    return formats;
}

// Returning false when nothing differs lets MeasureBar skip the repaint; the cards are compared as
// whole vectors.
bool MeasureBarModel::setCards(bool show, const std::vector<MeasureCard>& cards) {
    if (show == show_ && cards == cards_)
        return false;
    show_ = show;
    cards_ = cards;
    return true;
}

bool MeasureBarModel::setRecording(bool recording, std::int64_t points) {
    if (recording == recording_ && points == points_)
        return false;
    recording_ = recording;
    points_ = points;
    return true;
}

bool MeasureBarModel::setSavedText(const std::wstring& text) {
    if (text == savedText_)
        return false;
    savedText_ = text;
    return true;
}

bool MeasureBarModel::setStatusText(const std::wstring& text) {
    if (text == statusText_)
        return false;
    statusText_ = text;
    return true;
}

// Example: w 600 with 4 cards gives (600 - 16 - 160 - 8 - 16 - 3 x 8) / 4 = 94; w 800 with 3 cards
// gives 194.7, which is clamped to 120.
float MeasureBarModel::cardWidth(float w, std::size_t n) {
    if (n == 0)
        return 0.0f;
    const auto count = static_cast<float>(n);
    const float c =
        (w - kLeftMargin - kStatusColumn - kCardGap - kRightMargin - (count - 1.0f) * kCardGap) /
        count;
    return std::clamp(c, 88.0f, 120.0f);
}

// Cards sit side by side from the left margin, one gap apart: with width 120, card 2 spans 272 ..
// 392.
RectF MeasureBarModel::cardRect(float cardWidth, std::size_t i) {
    const float left = (cardWidth + kCardGap) * static_cast<float>(i) + kLeftMargin;
    return {left, kCardTop, left + cardWidth, kCardBottom};
}

std::wstring MeasureBarModel::recordingText(std::int64_t points) {
    return L"记录中 " + std::to_wstring(points) + L" 点";
}

// The list is cleared before the width check, so a zero, negative or NaN width leaves an empty
// list rather than the previous paint's items.
void MeasureBarModel::buildScene(float w, DrawList& out) const {
    out.clear();
    if (!(w > 0.0f))
        return;
    out.fillRect({0.0f, 0.0f, w, kHeight}, kBackground);
    // A 1 DIP line along the top edge, drawn over the background.
    out.fillRect({0.0f, 0.0f, w, 1.0f}, kSeparator);

    const float c = cardWidth(w, cards_.size());
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const MeasureCard& card = cards_[i];
        const RectF r = cardRect(c, i);
        out.fillRoundRect(r, 8.0f, card.isMeasurement ? kMeasureFill : kCursorFill);
        out.strokeRoundRect(r, 8.0f, card.isMeasurement ? kMeasureBorder : kCursorBorder, 1.0f);
        out.text({r.left + 10.0f, 12.0f, r.right - 6.0f, 25.0f}, card.title, kTitleFormat, kLabel);
        // With show off, the values are drawn in the label colour; with show on, the card's own
        // colour is used, and a colour of 0 falls back to kValue.
        const std::uint32_t valueColor = !show_ ? kLabel : (card.color != 0 ? card.color : kValue);
        for (std::size_t j = 0; j < card.values.size(); ++j) {
            const float top = 25.0f + kLineHeight * static_cast<float>(j);
            const float bottom = 42.0f + kLineHeight * static_cast<float>(j);
            if (bottom > kCardBottom)
                break;
            out.text({r.left + 10.0f, top, r.right - 10.0f, bottom}, card.values[j], kValueFormat,
                     valueColor);
        }
    }

    // The status column is 160 DIP wide and ends 16 DIP from the right edge; saved text wins over
    // status text, and status text wins over the recording indicator.
    const float colLeft = w - kRightMargin - kStatusColumn;
    const float colRight = w - kRightMargin;
    if (!savedText_.empty()) {
        out.text({colLeft, 16.0f, colRight, 30.0f}, L"已保存", kTitleFormat, kLabel);
        out.text({colLeft, 31.0f, colRight, 46.0f}, savedText_, kSavedFormat, kValue);
    } else if (!statusText_.empty()) {
        out.text({colLeft, 25.0f, colRight, 39.0f}, statusText_, kStatusFormat, kLabel);
    } else if (recording_) {
        // The dot's centre lies at w - 172 with radius 4, so it spans colLeft .. w - 168, and the
        // text starts 6 DIP to its right.
        out.fillCircle({w - 172.0f, 32.0f}, 4.0f, kRecordingDot);
        out.text({w - 162.0f, 25.0f, colRight, 39.0f}, recordingText(points_), kStatusFormat,
                 kLabel);
    }
}

}  // namespace zivra
