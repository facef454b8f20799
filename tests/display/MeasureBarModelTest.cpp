// Runs on the test's main thread.
#include "display/MeasureBarModel.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

// MeasureCard's members run title, values, colour, measurement, so the last two arguments swap
// places when built.
MeasureCard card(std::wstring title, std::vector<std::wstring> values, bool measurement = true,
                 std::uint32_t color = 0) {
    return MeasureCard{std::move(title), std::move(values), color, measurement};
}

// Items whose op is text and whose string, read through list.text, equals s; callers check how
// often and where a text was drawn.
std::vector<DrawItem> texts(const DrawList& list, std::wstring_view s) {
    std::vector<DrawItem> out;
    for (const DrawItem& item : list.items()) {
        if (item.op == DrawOp::text && list.text(item) == s)
            out.push_back(item);
    }
    return out;
}

struct WidthCase {
    float barWidth;
    std::size_t cards;
    float expected;
};

TEST(MeasureBarModel, CardWidthSharesTheRowWithinItsLimits) {
    const WidthCase cases[] = {
        {1000.0f, 1, 120.0f},  // 800 left for one card
        {1000.0f, 12, 88.0f},  // (800 - 88) / 12 < 88
        {700.0f, 4, 119.0f},   // (700 - 200 - 24) / 4
        {400.0f, 3, 88.0f},   {0.0f, 2, 88.0f}, {1000.0f, 0, 0.0f},
    };
    for (const WidthCase& c : cases) {
        EXPECT_FLOAT_EQ(MeasureBarModel::cardWidth(c.barWidth, c.cards), c.expected)
            << c.cards << " cards at " << c.barWidth;
    }
    // Cards start 16 from the left and step by width plus an 8 gap: 16 + 2 × (100 + 8) = 232, and
    // each spans y 10 to 54.
    EXPECT_EQ(MeasureBarModel::cardRect(100.0f, 2), (RectF{232.0f, 10.0f, 332.0f, 54.0f}));
}

// At 1000 wide twelve cards stay at the 88 minimum, so the last ends at 1160, beyond 824 where the
// right-hand text starts: cards are neither dropped nor shrunk to fit.
TEST(MeasureBarModel, TwelveCardsRunPastTheStatusColumn) {
    MeasureBarModel bar;
    bar.setCards(true, std::vector<MeasureCard>(12, card(L"t", {L"v"})));
    DrawList list;
    bar.buildScene(1000.0f, list);
    float right = 0.0f;
    int cards = 0;
    for (const DrawItem& item : list.items()) {
        // Each card fills one rounded rectangle, so counting these counts cards and the last one
        // seen is taken as the rightmost.
        if (item.op == DrawOp::fillRoundRect) {
            ++cards;
            right = item.rect.right;
        }
    }
    EXPECT_EQ(cards, 12);
    EXPECT_FLOAT_EQ(right, 11.0f * 96.0f + 16.0f + 88.0f);
    EXPECT_GT(right, 1000.0f - 176.0f);
}

TEST(MeasureBarModel, CardsShowTitleAndOnlyTheFirstValueInTheirStyle) {
    MeasureBarModel bar;
    bar.setCards(true, {card(L"CH1 峰峰值", {L"2.00 V", L"second"}),
                        card(L"光标A", {L"1.00 ms"}, false, 0xFF2196F3)});
    DrawList list;
    bar.buildScene(1000.0f, list);
    EXPECT_TRUE(texts(list, L"second").empty());
    const auto value = texts(list, L"2.00 V");
    ASSERT_EQ(value.size(), 1u);
    // Both texts start at 26, 10 inside the first card's left edge at 16.
    EXPECT_EQ(value[0].rect, (RectF{26.0f, 25.0f, 126.0f, 42.0f}));
    EXPECT_EQ(value[0].color, MeasureBarModel::kValue) << "colour 0 is the default text";
    EXPECT_EQ(value[0].format, MeasureBarModel::kValueFormat);
    const auto title = texts(list, L"CH1 峰峰值");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].rect, (RectF{26.0f, 12.0f, 130.0f, 25.0f}));
    // An active card with a non-zero colour draws its value in that colour.
    EXPECT_EQ(texts(list, L"1.00 ms")[0].color, 0xFF2196F3u);

    std::vector<std::uint32_t> fills;
    for (const DrawItem& item : list.items()) {
        if (item.op == DrawOp::fillRoundRect)
            fills.push_back(item.color);
    }
    EXPECT_EQ(fills, (std::vector<std::uint32_t>{MeasureBarModel::kMeasureFill,
                                                 MeasureBarModel::kCursorFill}));

    // Same cards with active false: the non-measurement card's value turns to kLabel.
    bar.setCards(false, bar.cards());
    bar.buildScene(1000.0f, list);
    EXPECT_EQ(texts(list, L"1.00 ms")[0].color, MeasureBarModel::kLabel) << "inactive: dim";
}

// The right-hand item shows the saved name before the status text, and the status text before the
// recording count; each step clears the one above.
TEST(MeasureBarModel, RightItemShowsSavedNameThenStatusThenRecording) {
    MeasureBarModel bar;
    DrawList list;
    bar.setRecording(true, 0);
    bar.buildScene(1000.0f, list);
    const auto rec = texts(list, L"记录中 0 点");
    ASSERT_EQ(rec.size(), 1u);
    // The right edge 984 is 16 in from the bar's 1000.
    EXPECT_EQ(rec[0].rect, (RectF{838.0f, 25.0f, 984.0f, 39.0f}));

    bar.setSavedText(L"shot_001.png");
    // The list is reused, so this relies on buildScene replacing earlier items.
    bar.buildScene(1000.0f, list);
    EXPECT_TRUE(texts(list, L"记录中 0 点").empty()) << "the saved name hides the recording";
    EXPECT_EQ(texts(list, L"已保存").size(), 1u);
    EXPECT_EQ(texts(list, L"shot_001.png")[0].rect, (RectF{824.0f, 31.0f, 984.0f, 46.0f}));

    bar.setSavedText(L"");
    bar.setStatusText(L"42.5%");
    bar.buildScene(1000.0f, list);
    EXPECT_EQ(texts(list, L"42.5%").size(), 1u);
    EXPECT_TRUE(texts(list, L"记录中 0 点").empty());

    bar.setStatusText(L"");
    // A negative count is printed as given.
    bar.setRecording(true, -5);
    bar.buildScene(1000.0f, list);
    EXPECT_EQ(texts(list, L"记录中 -5 点").size(), 1u);
}

// Setters return whether anything changed; the status text starts empty, so setting it empty
// reports no change.
TEST(MeasureBarModel, UnchangedValuesDoNotRepaint) {
    MeasureBarModel bar;
    const std::vector<MeasureCard> cards{card(L"a", {L"1"})};
    EXPECT_TRUE(bar.setCards(true, cards));
    EXPECT_FALSE(bar.setCards(true, cards));
    EXPECT_TRUE(bar.setCards(false, cards));
    EXPECT_TRUE(bar.setRecording(true, 1));
    EXPECT_FALSE(bar.setRecording(true, 1));
    EXPECT_TRUE(bar.setSavedText(L"x"));
    EXPECT_FALSE(bar.setSavedText(L"x"));
    EXPECT_FALSE(bar.setStatusText(L""));
}

TEST(MeasureBarModel, NothingIsDrawnWithoutWidth) {
    MeasureBarModel bar;
    bar.setCards(true, {card(L"a", {L"1"})});
    DrawList list;
    // Zero width gives an empty list even with cards set.
    bar.buildScene(0.0f, list);
    EXPECT_TRUE(list.items().empty());
}

}  // namespace
}  // namespace zivra
