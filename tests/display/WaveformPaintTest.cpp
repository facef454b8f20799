// Runs on the test's main thread.
//
// What one paint of the waveform view draws and reports: drawn channels and colours, traces,
// zero tabs, XY clouds, legend, trigger markers, limits and their hits, cursor cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "WaveformTestSupport.h"
#include "display/WaveformModel.h"
#include "engine/TracePalette.h"

namespace zivra {
namespace {

using namespace test;

// Zero tabs and trigger markers are both fillShape items, so this keeps only the ones with the
// zeroTab shape, in drawing order, and tests can count tabs apart from markers.
std::vector<DrawItem> tabsOf(const DrawList& list) {
    std::vector<DrawItem> out;
    for (const DrawItem& item : itemsOf(list, DrawOp::fillShape)) {
        if (item.shape == DrawShape::zeroTab)
            out.push_back(item);
    }
    return out;
}

// The display list names five channels: CH1 (600 samples, zero 100), CH2 (no samples, zero 150),
// CH3 (hidden, zero 200), CH4 (one sample, zero 250) and the virtual set's first channel (zero
// 300). Only CH1, CH4 and the virtual channel reach drawnList, and colours follow drawn order, not
// display-list order.
TEST(WaveformPaint, DrawsVisibleChannelsWithSamplesInPaletteOrderOverAllSources) {
    WaveformRig rig;
    ChannelModel hidden = flat(L"CH3");
    hidden.visible = false;
    rig.show({flat(L"CH1"), channel(L"CH2", {}), hidden, channel(L"CH4", {25})},
             {100, 150, 200, 250}, {flat(L"合成1")}, {300});
    const DrawList& list = rig.paint();

    const WaveformFrame& f = rig.model.frame();
    ASSERT_EQ(f.drawnList.size(), 3u) << "no samples and invisible are not drawn";
    // Each DisplayChannel is {index in the sources vector, channel index, zero}; the rig puts the
    // device at source 0 and the virtual set at source 1.
    EXPECT_EQ(f.drawnList[0], (DisplayChannel{0, 0, 100}));
    EXPECT_EQ(f.drawnList[1], (DisplayChannel{0, 3, 250}));
    EXPECT_EQ(f.drawnList[2], (DisplayChannel{1, 0, 300}));
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_EQ(f.drawnChannels[j].color, kTracePalette[j]) << "drawn index " << j;

    // One sample: a tab but no trace.
    const auto traces = itemsOf(list, DrawOp::polyline);
    // Palette index 1 belongs to CH4, so the two traces read colours 0 and 2, while CH4's name
    // text still appears once.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].color, kTracePalette[0]);
    EXPECT_EQ(traces[1].color, kTracePalette[2]);
    EXPECT_EQ(tabsOf(list).size(), 3u);
    EXPECT_EQ(textsEqual(list, L"CH4").size(), 1u);
}

// Screen y is zero plus the raw sample at this range. Sample -50 with zero 200 lands at 150 and
// +50 at 250, while 30000 would land far past the 400-DIP plot, so it is pinned to the bottom. 601
// points over 600 DIP put point i at kPlotLeft + i.
TEST(WaveformPaint, TracePointsSpanThePlotAndClampIntoIt) {
    WaveformRig rig;
    // A square wave between +50 and -50 around zero 200, then a spike far below the screen.
    std::vector<std::int16_t> s(601);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = (i / 50) % 2 == 0 ? -50 : 50;
    s[600] = 30000;
    rig.show({channel(L"CH1", s)}, {200});
    const DrawList& list = rig.paint();
    const auto traces = itemsOf(list, DrawOp::polyline);
    ASSERT_EQ(traces.size(), 1u);
    const auto pts = list.points(traces[0]);
    ASSERT_EQ(pts.size(), 601u);
    EXPECT_FLOAT_EQ(pts[0].x, kPlotLeft);
    EXPECT_FLOAT_EQ(pts[600].x, kPlotRight);
    EXPECT_FLOAT_EQ(pts[0].y, kPlotTop + 150.0f);
    EXPECT_FLOAT_EQ(pts[50].y, kPlotTop + 250.0f);
    EXPECT_FLOAT_EQ(pts[600].y, kPlotBottom) << "clamped into the plot";
    EXPECT_FLOAT_EQ(traces[0].width, 1.8f);
}

// One zero-tab check: name labels failures, zero is the display-list zero, and expectedTop is the
// tab's expected top edge.
struct TabCase {
    const char* name;
    std::int32_t zero;
    float expectedTop;
};

// The expectations fit a 28-DIP tab centred on the zero line and clamped into the plot. Zero 200
// gives 200 - 14 = 186, and zero 13 gives -1, clamped to the plot top. Zero 387 gives 373, past
// the lowest allowed top of 400 - 28 = 372, so it clamps there, as 5000 does.
TEST(WaveformPaint, ZeroTabsStayInsideThePlot) {
    const TabCase cases[] = {
        {"middle", 200, kPlotTop + 186.0f},
        {"13 from the top", 13, kPlotTop},
        {"above the screen", -500, kPlotTop},
        {"13 from the bottom", 387, kPlotBottom - 28.0f},
        {"below the screen", 5000, kPlotBottom - 28.0f},
    };
    for (const TabCase& c : cases) {
        WaveformRig rig;
        rig.show({flat(L"CH1")}, {c.zero});
        const auto tabs = tabsOf(rig.paint());
        ASSERT_EQ(tabs.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(tabs[0].rect.left, kPlotLeft) << c.name;
        EXPECT_FLOAT_EQ(tabs[0].rect.top, c.expectedTop) << c.name;
    }
}

// The legend reads the first channel of the current source. CH1 at range 6 shows 1 V/div, and 600
// points 20 µs apart show 1 ms/div. Its colour square takes palette colour 0 because CH1 is drawn
// first.
TEST(WaveformPaint, LegendNamesTheCurrentSourcesFirstChannel) {
    WaveformRig rig;
    rig.show({flat(L"CH1"), flat(L"CH2")}, {160, 240});
    const DrawList& list = rig.paint();
    const std::wstring expected = L"CH1 1 V/div  \u2503  1 ms/div";
    EXPECT_EQ(rig.model.frame().legendText, expected);
    EXPECT_EQ(rig.model.frame().legendColor, kTracePalette[0]);
    const auto texts = textsEqual(list, expected);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].op, DrawOp::measuredText);
    // Box: 12 + 16 (colour square) + text width + 12, from (8, 8), 28 high.
    const float textWidth = 8.0f * static_cast<float>(expected.size());
    bool box = false;
    for (const DrawItem& r : itemsOf(list, DrawOp::fillRoundRect)) {
        if (r.color == WaveformScene::kLegendBackground) {
            box = true;
            // The box is 40 + textWidth wide and runs from 8 to 36 high; its bottom edge equals
            // kPlotTop, so the legend band pushes the plot down.
            EXPECT_EQ(r.rect, (RectF{8.0f, 8.0f, 8.0f + 40.0f + textWidth, 36.0f}));
        }
    }
    EXPECT_TRUE(box);
    // Text starts at 8 + 12 + 16 = 36, after the margin and the colour square; its top is 8 + (28
    // - 16) / 2 = 14 with 16-DIP lines.
    EXPECT_FLOAT_EQ(texts[0].rect.left, 36.0f);
    EXPECT_FLOAT_EQ(texts[0].rect.top, 14.0f) << "centred in the 28 DIP box";
    EXPECT_FLOAT_EQ(rig.model.scene().hits().plot.top(), kPlotTop);
}

// CH1 has no samples and is not drawn, so the legend still names it but legendColor 0 marks the
// missing colour square.
TEST(WaveformPaint, LegendWithoutSquareWhenChannelZeroIsNotDrawnAndNoneWithoutCurrentSource) {
    WaveformRig rig;
    rig.show({channel(L"CH1", {}), flat(L"CH2")}, {160, 240});
    rig.paint();
    EXPECT_FALSE(rig.model.frame().legendText.empty());
    EXPECT_EQ(rig.model.frame().legendColor, 0u);

    // Source 99 is not among the sources, so there is no legend at all and the plot moves up to
    // the 8-DIP margin.
    rig.model.setCurrentSource(99);
    const DrawList& list = rig.paint();
    EXPECT_TRUE(rig.model.frame().legendText.empty());
    EXPECT_TRUE(itemsOf(list, DrawOp::measuredText).empty());
    EXPECT_FLOAT_EQ(rig.model.scene().hits().plot.top(), 8.0f) << "no legend band";
}

// The trigger is on CH2 (zero 300) at position 150, with a level of 500 mV. At 50 DIP per 1 V
// division that is 25 DIP above the zero line. The left-pointing marker therefore sits at 300 - 25
// on the right edge, and the downward marker sits on the top edge 150 DIP in.
TEST(WaveformPaint, TriggerMarkersOnlyForADeviceWhoseTriggerChannelIsDrawn) {
    WaveformRig rig;
    rig.show({flat(L"CH1"), flat(L"CH2")}, {100, 300}, {flat(L"XY")}, {200});
    rig.model.setTriggerChannel(1);
    rig.model.setTriggerPosition(150);
    rig.model.setTriggerLevel(500);  // half a division at 1 V/div
    const DrawList& list = rig.paint();
    // Markers are the fillShape items that are not zero tabs.
    const auto shapes = itemsOf(list, DrawOp::fillShape);
    std::vector<DrawItem> markers;
    for (const DrawItem& s : shapes) {
        if (s.shape != DrawShape::zeroTab)
            markers.push_back(s);
    }
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].shape, DrawShape::triangleDown);
    EXPECT_FLOAT_EQ(markers[0].rect.left, kPlotLeft + 150.0f);
    EXPECT_FLOAT_EQ(markers[0].rect.top, kPlotTop);
    EXPECT_EQ(markers[1].shape, DrawShape::triangleLeft);
    EXPECT_FLOAT_EQ(markers[1].rect.left, kPlotRight);
    EXPECT_FLOAT_EQ(markers[1].rect.top, kPlotTop + 300.0f - 25.0f);
    EXPECT_EQ(markers[0].color, WaveformScene::kAxes);

    // Index 2 is past the device's two channels, so no trigger is shown.
    rig.model.setTriggerChannel(2);  // not a channel of the device
    rig.paint();
    EXPECT_FALSE(rig.model.frame().trigger.present);
    rig.model.setTriggerChannel(0);
    rig.model.setCurrentSource(0);  // the virtual set is no device
    rig.paint();
    EXPECT_FALSE(rig.model.frame().trigger.present);
}

// X and Y pair index by index up to the shorter list, five pairs here. The expectations put raw
// (0, 0) at the plot centre with y rising upward, so (50, 50) maps to 300 + 50 across and 200 - 50
// down. Pairs holding 32767 or -32768 fall off the screen and are dropped, leaving two squares.
TEST(WaveformPaint, XyCloudDrawsOnlyPointsInsideThePlotAndItsHandle) {
    WaveformRig rig;
    rig.show({flat(L"CH1")}, {200},
             {xyChannel(L"XY1", {0, 50, 32767, -32768, 10}, {0, 50, 0, 0, -32768, 99})}, {200});
    const DrawList& list = rig.paint();
    const auto clouds = itemsOf(list, DrawOp::squares);
    ASSERT_EQ(clouds.size(), 1u);
    const auto pts = list.points(clouds[0]);
    ASSERT_EQ(pts.size(), 2u) << "points off the screen are skipped, pairs up to the shorter";
    EXPECT_EQ(pts[0], (PointF{kPlotLeft + 300.0f, kPlotTop + 200.0f}));
    EXPECT_EQ(pts[1], (PointF{kPlotLeft + 350.0f, kPlotTop + 150.0f}));
    // One stroked ring of radius 14 marks the cloud's handle.
    const auto rings = itemsOf(list, DrawOp::strokeCircle);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_FLOAT_EQ(rings[0].radius, 14.0f);
    // The first halo circle takes the cloud's colour, palette 1 because CH1 is drawn first, with
    // its alpha replaced by 0x40.
    const auto halo = itemsOf(list, DrawOp::fillCircle);
    ASSERT_EQ(halo.size(), 2u);
    EXPECT_EQ(halo[0].color, (kTracePalette[1] & 0x00FFFFFFu) | 0x40000000u);
    EXPECT_EQ(textsEqual(list, L"XY1").size(), 1u);
}

// Limits are in millivolts at 50 DIP per 1 V division around zero 200. The upper 2000 mV sits 100
// DIP above zero, at 100, and the lower -1000 mV sits 50 DIP below, at 250. Sample -120 reaches
// 2.4 V, so only the upper limit is hit.
TEST(WaveformPaint, LimitLinesSitAtTheirVoltageAndBlinkRedWhenHit) {
    WaveformRig rig;
    std::vector<std::int16_t> s(600, 0);
    s[10] = -120;  // 2.4 V at 1 V/div, above an upper limit of 2 V
    rig.show({channel(L"CH1", s)}, {200});
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 2000;
    l.lowerOn = true;
    l.lower = -1000;
    rig.model.setLevelLimits({l});

    // Picks lines spanning the full plot width whose width is not 1 DIP, which leaves out 1-DIP
    // lines across the plot, plus every fill in the hit colour.
    auto limitItems = [&](const DrawList& list) {
        std::vector<DrawItem> out;
        for (const DrawItem& item : list.items()) {
            if ((item.op == DrawOp::line && item.rect.left == kPlotLeft &&
                 item.rect.right == kPlotRight && item.width != 1.0f) ||
                (item.op == DrawOp::fillRect && item.color == WaveformScene::kHit))
                out.push_back(item);
        }
        return out;
    };

    rig.now = 0;  // bright phase
    auto bright = limitItems(rig.paint());
    ASSERT_EQ(bright.size(), 3u) << "band + red line for the upper limit, a plain lower line";
    EXPECT_EQ(bright[0].op, DrawOp::fillRect);
    // The hit band is the 10 DIP just above the upper line, from 90 to 100.
    EXPECT_EQ(bright[0].rect, (RectF{kPlotLeft, kPlotTop + 90.0f, kPlotRight, kPlotTop + 100.0f}));
    EXPECT_FLOAT_EQ(bright[0].opacity, 0.40f);
    EXPECT_FLOAT_EQ(bright[1].opacity, 1.0f);
    EXPECT_EQ(bright[2].color, kTracePalette[0]);
    EXPECT_FLOAT_EQ(bright[2].rect.top, kPlotTop + 250.0f);
    EXPECT_FLOAT_EQ(bright[2].opacity, 0.85f);
    // Each lookup repaints; the labels show both limits in volts with two decimals.
    EXPECT_EQ(textsEqual(rig.paint(), L"上限 2.00 V").size(), 1u);
    EXPECT_EQ(textsEqual(rig.paint(), L"下限 -1.00 V").size(), 1u);

    rig.now = 250;  // dim phase
    auto dim = limitItems(rig.paint());
    ASSERT_EQ(dim.size(), 3u);
    // In the dim phase the band falls from 0.40 to 0.12 opacity and the red line from 1.0 to 0.35.
    EXPECT_FLOAT_EQ(dim[0].opacity, 0.12f);
    EXPECT_FLOAT_EQ(dim[1].opacity, 0.35f);
    EXPECT_EQ(dim[2].rect, bright[2].rect) << "only the hit limit changes between phases";
}

TEST(WaveformPaint, AHitKeepsTheViewDirtySoItBlinksWithoutNewData) {
    WaveformRig rig;
    // Sample -150 is 3 V against an upper limit of 1 V, so the limit is hit.
    rig.show({flat(L"CH1", -150)}, {200});
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 1000;
    rig.model.setLevelLimits({l});
    // Drops the flag raised by the setters, so only the paint itself can raise it again.
    rig.model.takeDirty();
    rig.paint();
    EXPECT_TRUE(rig.model.takeDirty());

    // At 4 V the same samples no longer hit, and the paint leaves the view clean.
    l.upper = 4000;
    rig.model.setLevelLimits({l});
    rig.model.takeDirty();
    rig.paint();
    EXPECT_FALSE(rig.model.takeDirty());
}

TEST(WaveformPaint, LevelHitsAreReportedWhenTheyChangeForEveryChannelOfTheDevice) {
    WaveformRig rig;
    std::vector<std::vector<LevelLimitChannel>> reports;
    rig.model.setCallbacks({.onLevelHitsChanged = [&](const std::vector<LevelLimitChannel>& h) {
        reports.push_back(h);
    }});
    // CH2 at -300 would be 6 V, over the 1 V limit, but it is hidden.
    ChannelModel hidden = flat(L"CH2", -300);
    hidden.visible = false;
    rig.show({flat(L"CH1", -150), hidden}, {200, 200});
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 1000;
    rig.model.setLevelLimits({l, l});
    rig.paint();
    // The first paint reports once, with one entry per device channel carrying its limit settings.
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 2u);
    EXPECT_TRUE(reports[0][0].upperHit);
    EXPECT_FALSE(reports[0][1].upperHit) << "an invisible channel is not drawn and not hit";
    EXPECT_EQ(reports[0][0].upper, 1000);

    rig.paint();
    EXPECT_EQ(reports.size(), 1u) << "unchanged flags are not reported again";

    // FakeDevice hands out its channels on every snapshot, so replacing CH1 with a zero line
    // changes the next paint's data and clears the hit.
    rig.device->channels[0] = flat(L"CH1", 0);
    rig.paint();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1][0].upperHit);
}

TEST(WaveformPaint, WithoutCurrentSourceNothingIsReportedWithoutChannelsOnlyCards) {
    WaveformRig rig;
    int cardCalls = 0;
    int hitCalls = 0;
    rig.model.setCallbacks(
        {.onCursorCards = [&](const std::vector<MeasureCard>&) { ++cardCalls; },
         .onLevelHitsChanged = [&](const std::vector<LevelLimitChannel>&) { ++hitCalls; }});
    rig.show({flat(L"CH1")}, {200});
    // Source 42 is unknown, so the paint calls neither callback.
    rig.model.setCurrentSource(42);
    rig.paint();
    EXPECT_EQ(cardCalls, 0);
    EXPECT_EQ(hitCalls, 0);

    // Back on the device but with no channels, the cards callback still fires once, while the
    // legend, which needs a first channel, is gone.
    rig.model.setCurrentSource(7);
    rig.device->channels.clear();
    const DrawList& list = rig.paint();
    EXPECT_EQ(cardCalls, 1);
    EXPECT_TRUE(itemsOf(list, DrawOp::measuredText).empty()) << "no legend without channels";
}

// The cursor channel is display-list entry 1, the hidden CH2, and its readout ignores the
// snapshot's own zeroPos. (100 - 150) / 50 = -1 division at 1 V/div gives -1.00 V, and (100 - 250)
// / 50 gives -3.00 V. Their difference shows as 2.00 V.
TEST(WaveformPaint, VoltageCursorCardsUseTheCursorChannelEvenWhenItIsNotDrawn) {
    WaveformRig rig;
    std::vector<MeasureCard> cards;
    rig.model.setCallbacks(
        {.onCursorCards = [&](const std::vector<MeasureCard>& c) { cards = c; }});
    ChannelModel hidden = flat(L"CH2");
    hidden.visible = false;
    rig.show({flat(L"CH1"), hidden}, {200, 100});
    rig.model.setCursorMode(kCursorVoltage);
    rig.model.setCursorChannel(1);
    rig.paint();
    ASSERT_EQ(cards.size(), 3u);
    // Levels 150 and 250 against the display-list zero 100 of CH2 at 1 V/div.
    EXPECT_EQ(cards[0].title, L"CH2 光标A");
    EXPECT_EQ(cards[0].values, std::vector<std::wstring>{L"-1.00 V"});
    EXPECT_EQ(cards[1].values, std::vector<std::wstring>{L"-3.00 V"});
    EXPECT_EQ(cards[2].values, std::vector<std::wstring>{L"2.00 V"});

    // Entry 5 does not exist, so the three cards stay but read --.
    rig.model.setCursorChannel(5);
    rig.paint();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].values, std::vector<std::wstring>{L"--"});
}

// Cursor positions are parts of 10000 of the screen, so 3333 of 600 DIP puts cursor A's line at
// 199.98. A's label starts 12 DIP before that line. The cursors are about 4.00 ms apart, which
// gives 1/ΔT = 250 Hz.
TEST(WaveformPaint, TimeCursorCardsAndLinesFollowTheCurrentSourcesTimeBase) {
    WaveformRig rig;
    std::vector<MeasureCard> cards;
    rig.model.setCallbacks(
        {.onCursorCards = [&](const std::vector<MeasureCard>& c) { cards = c; }});
    rig.show({flat(L"CH1")}, {200});
    rig.model.setCursorMode(kCursorTime);
    const DrawList& list = rig.paint();
    ASSERT_EQ(cards.size(), 4u);
    // 3333 and 6666 of 600 points 20 µs apart: 3999.6 and 7999.2 µs.
    EXPECT_EQ(cards[0].values, std::vector<std::wstring>{L"4.00 ms"});
    EXPECT_EQ(cards[1].values, std::vector<std::wstring>{L"8.00 ms"});
    EXPECT_EQ(cards[3].values, std::vector<std::wstring>{L"250 Hz"});
    const auto a = textsEqual(list, L"A");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_FLOAT_EQ(a[0].rect.left + 12.0f, kPlotLeft + 199.98f);
    EXPECT_EQ(a[0].color, WaveformScene::kCursorA);
}

TEST(WaveformPaint, VoltageCursorsAreDashedHorizontalLines) {
    WaveformRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.model.setCursorMode(kCursorVoltage);
    const DrawList& list = rig.paint();
    std::vector<DrawItem> dashed;
    // The two horizontal cursor lines are the only line items with flag set; A, at level 150,
    // spans the full plot width.
    for (const DrawItem& l : itemsOf(list, DrawOp::line)) {
        if (l.flag)
            dashed.push_back(l);
    }
    ASSERT_EQ(dashed.size(), 2u);
    EXPECT_EQ(dashed[0].rect, (RectF{kPlotLeft, kPlotTop + 150.0f, kPlotRight, kPlotTop + 150.0f}));
    EXPECT_EQ(dashed[1].color, WaveformScene::kCursorB);
}

// Checks everything between the antialias item with flag set and the next one with flag clear.
// Vertical grid lines fall every 50 DIP, and 11 is the number of inner lines in 600 DIP.
// Axes-colour lines of width 2 are the ticks: 11 across and 7 up the 400-DIP height. The other
// axes-colour lines starting at the plot's left or top edge are the two axes.
TEST(WaveformPaint, GridAndAxesAreAliasedAndAtTheirDivisions) {
    WaveformRig rig;
    rig.show({flat(L"CH1")}, {200});
    const DrawList& list = rig.paint();
    const auto& items = list.items();
    const auto begin = std::find_if(items.begin(), items.end(), [](const DrawItem& i) {
        return i.op == DrawOp::antialias && i.flag;
    });
    const auto end = std::find_if(items.begin(), items.end(), [](const DrawItem& i) {
        return i.op == DrawOp::antialias && !i.flag;
    });
    ASSERT_NE(begin, items.end());
    ASSERT_NE(end, items.end());
    int gridVertical = 0;
    int axes = 0;
    int majorTicks = 0;
    for (auto it = begin; it != end; ++it) {
        if (it->op != DrawOp::line)
            continue;
        if (it->color == WaveformScene::kGrid && it->rect.top == kPlotTop &&
            it->rect.bottom == kPlotBottom) {
            ++gridVertical;
            EXPECT_FLOAT_EQ(std::fmod(it->rect.left - kPlotLeft, 50.0f), 0.0f);
        }
        if (it->color == WaveformScene::kAxes) {
            if (it->width == 2.0f)
                ++majorTicks;
            else if (it->rect.left == kPlotLeft || it->rect.top == kPlotTop)
                ++axes;
        }
    }
    EXPECT_EQ(gridVertical, 11);
    EXPECT_EQ(axes, 2);
    EXPECT_EQ(majorTicks, 11 + 7);
}

// Combines extreme inputs: 100000 samples spread over the whole int16 range, an unknown range
// index with 0 mV/div, and zeros far off the screen. It adds an XY cloud of the same data and
// limits and a trigger level near the int32 ends. Every point of every item must still lie inside
// the plot.
TEST(WaveformPaint, BadInputDrawsOnlyInsideThePlotWithoutGrowing) {
    WaveformRig rig;
    std::vector<std::int16_t> big(100000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    ChannelModel wild = channel(L"CH1", big, 99);
    wild.mvPerDiv = 0;
    rig.show({wild, flat(L"CH2")}, {-30000, 30000}, {xyChannel(L"XY1", big, big)}, {200});
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 2000000000;
    l.lowerOn = true;
    l.lower = -2000000000;
    rig.model.setLevelLimits({l, l});
    rig.model.setTriggerLevel(-2000000000);
    const DrawList& first = rig.paint();
    const RectF plot = rig.model.scene().hits().plot.rect();
    for (const DrawItem& item : first.items()) {
        for (const PointF& p : first.points(item))
            ASSERT_TRUE(plot.contains(p)) << p.x << "," << p.y;
    }
    // Twenty more paints must reuse the first paint's item storage instead of growing it.
    const auto itemsCapacity = first.items().capacity();
    for (int i = 0; i < 20; ++i)
        rig.paint();
    EXPECT_EQ(rig.model.scene().drawList().items().capacity(), itemsCapacity);
}

// Each client is too small in at least one direction for a plot, even with time cursors on. The
// list holds only the background item, no plot rectangle exists, and a mouse press is not taken.
TEST(WaveformPaint, TooSmallClientDrawsBackgroundOnlyAndHasNoGeometry) {
    const RectF clients[] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 23, 500}, {0, 0, 500, 51}};
    for (const RectF& client : clients) {
        WaveformRig rig;
        rig.show({flat(L"CH1")}, {200});
        rig.model.setCursorMode(kCursorTime);
        const DrawList& list = rig.paint(client);
        EXPECT_EQ(list.items().size(), 1u) << client.right << "x" << client.bottom;
        EXPECT_FALSE(rig.model.scene().hits().plot.valid());
        EXPECT_FALSE(rig.model.mouseDown({10.0f, 10.0f}));
    }
}

TEST(WaveformPaint, EqualSourcesAreIgnoredAndOtherSettersAskForARepaint) {
    WaveformRig rig;
    rig.show({flat(L"CH1")}, {200});
    const auto sources = rig.model.sources();
    const auto list = rig.model.displayList();
    // setSources returns whether anything changed: the same sources and list give false, while a
    // moved zero or a different session object gives true.
    EXPECT_FALSE(rig.model.setSources(sources, list));
    auto moved = list;
    moved[0].zeroPos = 201;
    EXPECT_TRUE(rig.model.setSources(sources, moved));
    auto otherSession = sources;
    otherSession[0].session = std::make_shared<FakeDevice>();
    EXPECT_TRUE(rig.model.setSources(otherSession, moved));

    // Source 7 is already current and mode 0 is the mode already held, so both return false.
    EXPECT_FALSE(rig.model.setCurrentSource(7));
    EXPECT_FALSE(rig.model.setCursorMode(0));
    EXPECT_TRUE(rig.model.setTriggerLevel(0)) << "level and position always repaint";
}

// After the rig drops its reference to the device, the paint draws nothing, yet source 7 still
// counts as the current source.
TEST(WaveformPaint, AGoneSessionContributesNothing) {
    WaveformRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.device.reset();
    rig.paint();
    EXPECT_TRUE(rig.model.frame().drawnList.empty());
    EXPECT_TRUE(rig.model.frame().currentExists());
}

}  // namespace
}  // namespace zivra
