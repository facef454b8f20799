// Runs on the test's main thread.
//
// The waveform view's mouse rules: what a press grabs (in their order), how drags follow the
// pointer, what a release reports, and the cursor shape over each target.
#include <gtest/gtest.h>

#include <string>

#include "WaveformTestSupport.h"
#include "display/WaveformModel.h"

namespace zivra {
namespace {

using namespace test;

// Every callback as one line, like the view host prints them.
struct Reports {
    // Every report in call order; tests compare the whole vector, so count and order both count.
    std::vector<std::string> lines;

    // Designated initializers leave every other callback empty; each line puts its arguments in
    // the callback's order.
    WaveformCallbacks callbacks() {
        return {
            .onTriggerLevelCommitted = [this](int v) { add("level " + std::to_string(v)); },
            .onTriggerPositionCommitted = [this](int v) { add("position " + std::to_string(v)); },
            .onLevelLimitCommitted =
                [this](int ch, bool upper, int mv) {
                    add("limit " + std::to_string(ch) + (upper ? " upper " : " lower ") +
                        std::to_string(mv));
                },
            .onZeroCommitted =
                [this](int id, int ch, int zero) {
                    add("zero " + std::to_string(id) + " " + std::to_string(ch) + " " +
                        std::to_string(zero));
                },
            .onXyOriginCommitted =
                [this](int id, int ch, int x, int y) {
                    add("origin " + std::to_string(id) + " " + std::to_string(ch) + " " +
                        std::to_string(x) + " " + std::to_string(y));
                },
        };
    }
    void add(std::string s) { lines.push_back(std::move(s)); }
};

struct MouseRig : WaveformRig {
    Reports reports;

    // Installs the recording callbacks once, at construction.
    MouseRig() { model.setCallbacks(reports.callbacks()); }

    // The press must grab something; painting between steps follows the view's pattern, and only
    // the release at to commits a report.
    void drag(PointF from, PointF to) {
        ASSERT_TRUE(model.mouseDown(from)) << "nothing grabbed at " << from.x << "," << from.y;
        paint();
        model.mouseMove(to);
        paint();
        model.mouseUp(to);
    }
};

struct ZeroDragCase {
    const char* name;
    float toY;
    std::string expected;
};

// Presses CH2's tab at zero 300 and drops it; the report is source 7, channel 1 and the new zero.
// Outside the plot it clamps to 14 or 386, and 123.4 becomes 123.
TEST(WaveformMouse, DraggingAZeroTabReportsTheZeroUnderTheMouseClamped) {
    const ZeroDragCase cases[] = {
        {"above the plot", 0.0f, "zero 7 1 14"},
        {"below the plot", 600.0f, "zero 7 1 386"},
        {"inside", kPlotTop + 123.4f, "zero 7 1 123"},
    };
    for (const ZeroDragCase& c : cases) {
        MouseRig rig;
        rig.show({flat(L"CH1"), flat(L"CH2")}, {100, 300});
        rig.paint();
        rig.drag({kPlotLeft + 20.0f, kPlotTop + 300.0f}, {kPlotLeft + 20.0f, c.toY});
        EXPECT_EQ(rig.reports.lines, std::vector<std::string>{c.expected}) << c.name;
    }
}

// The drawn zero follows the move before release, and nothing is reported until then.
TEST(WaveformMouse, ADraggedZeroMovesTheDrawnChannelBeforeRelease) {
    MouseRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.paint();
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 10.0f, kPlotTop + 200.0f}));
    rig.model.mouseMove({kPlotLeft + 10.0f, kPlotTop + 50.0f});
    rig.paint();
    EXPECT_EQ(rig.model.frame().drawnChannels[0].zeroPos, 50);
    EXPECT_TRUE(rig.reports.lines.empty());
}

TEST(WaveformMouse, OnlyTheCurrentSourcesTabsAndTheNearestMiddleIsGrabbed) {
    MouseRig rig;
    // Tabs of CH1 (zero 200: 186..214) and CH2 (zero 210: 196..224) overlap; the virtual
    // channel's tab at 250 is not the current source's.
    rig.show({flat(L"CH1"), flat(L"CH2")}, {200, 210}, {flat(L"合成1")}, {250});
    rig.paint();
    // 209 is 1 from CH2's middle and 9 from CH1's, so CH2 (channel 1) is taken; 204 is 4 from CH1
    // and 6 from CH2, so CH1 is.
    rig.drag({kPlotLeft + 5.0f, kPlotTop + 209.0f}, {kPlotLeft + 5.0f, kPlotTop + 100.0f});
    rig.drag({kPlotLeft + 5.0f, kPlotTop + 204.0f}, {kPlotLeft + 5.0f, kPlotTop + 100.0f});
    EXPECT_EQ(rig.reports.lines, (std::vector<std::string>{"zero 7 1 100", "zero 7 0 100"}));
    // 262 lies on the virtual channel's tab (236 to 264), which is not grabbed because that
    // channel is not the current source.
    EXPECT_FALSE(rig.model.mouseDown({kPlotLeft + 5.0f, kPlotTop + 262.0f}));
}

TEST(WaveformMouse, DraggingAnXyHandleReportsTheOriginKeptAwayFromTheEdges) {
    MouseRig rig;
    rig.show({}, {}, {xyChannel(L"XY1", {0, 10}, {0, 10})}, {200});
    rig.model.setCurrentSource(0);
    rig.paint();
    // An origin that is not set sits at the middle of the screen, (300, 200).
    const RectF plot = rig.model.scene().hits().plot.rect();
    const PointF origin{plot.left + 300.0f * rig.model.scene().hits().plot.hScale(),
                        plot.top + 200.0f * rig.model.scene().hits().plot.vScale()};
    EXPECT_EQ(rig.model.cursorShapeAt(origin), CursorShape::sizeAll);
    // A press 10 right and 10 up of the origin still takes the handle; the drop below-left of the
    // plot is held at x 14 and y 386, reported for source 0, channel 0.
    rig.drag({origin.x + 10.0f, origin.y - 10.0f}, {plot.left - 50.0f, plot.bottom + 50.0f});
    EXPECT_EQ(rig.reports.lines, std::vector<std::string>{"origin 0 0 14 386"});
}

TEST(WaveformMouse, TriggerMarkersReportWhatLiesUnderTheMouse) {
    MouseRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.model.setTriggerPosition(300);
    rig.model.setTriggerLevel(0);
    rig.paint();
    EXPECT_EQ(rig.model.cursorShapeAt({kPlotLeft + 300.0f, kPlotTop + 5.0f}), CursorShape::sizeWE);
    // The position marker sits at x 300 near the top; a press 10 away grabs it, and only the
    // drop's x, 123, is reported.
    rig.drag({kPlotLeft + 310.0f, kPlotTop + 5.0f}, {kPlotLeft + 123.0f, kPlotTop + 300.0f});
    EXPECT_EQ(rig.model.cursorShapeAt({kPlotRight - 5.0f, kPlotTop + 200.0f}), CursorShape::sizeNS);
    // Level marker at the zero line; 75 DIP above it is 1.5 divisions = 1500 mV.
    rig.drag({kPlotRight - 5.0f, kPlotTop + 190.0f}, {kPlotRight, kPlotTop + 125.0f});
    EXPECT_EQ(rig.reports.lines, (std::vector<std::string>{"position 123", "level 1500"}));
}

// While dragged the frame shows 450; after release it returns to 300 because the report does not
// change the model, and the owner never calls setTriggerPosition.
TEST(WaveformMouse, DraggedTriggerPositionIsDrawnUntilTheOwnerSetsIt) {
    MouseRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.paint();
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 300.0f, kPlotTop}));
    rig.model.mouseMove({kPlotLeft + 450.0f, kPlotTop});
    rig.paint();
    EXPECT_EQ(rig.model.frame().trigger.position, 450);
    rig.model.mouseUp({kPlotLeft + 450.0f, kPlotTop});
    rig.paint();
    EXPECT_EQ(rig.model.frame().trigger.position, 300) << "the view shows what it is given";
}

TEST(WaveformMouse, LimitDragsTakeTheNearestLineAndTheLaterOneOnATie) {
    MouseRig rig;
    // Both channels share zero 200 and, at 1 V/div with 50 DIP per division, upper 1000 sits 50
    // DIP above it and lower -1000 50 below.
    rig.show({flat(L"CH1"), flat(L"CH2")}, {200, 200});
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 1000;  // y = top + 150
    l.lowerOn = true;
    l.lower = -1000;  // y = top + 250
    rig.model.setLevelLimits({l, l});
    rig.paint();
    EXPECT_EQ(rig.model.cursorShapeAt({kPlotLeft + 300.0f, kPlotTop + 151.0f}),
              CursorShape::sizeNS);
    // Both channels' lines coincide: the later channel wins. At 1 V/div a DIP is 20 mV.
    rig.drag({kPlotLeft + 300.0f, kPlotTop + 152.0f}, {kPlotLeft + 300.0f, kPlotTop + 100.0f});
    // Upper dropped at 100 is 100 DIP above zero, 2000 mV; lower grabbed 5 DIP off and dropped 175
    // below zero, -3500 mV. Lines stay where they were because the reports change nothing.
    rig.drag({kPlotLeft + 300.0f, kPlotTop + 245.0f}, {kPlotLeft + 300.0f, kPlotTop + 375.0f});
    EXPECT_EQ(rig.reports.lines,
              (std::vector<std::string>{"limit 1 upper 2000", "limit 1 lower -3500"}));
    EXPECT_FALSE(rig.model.mouseDown({kPlotLeft + 300.0f, kPlotTop + 157.0f})) << "7 DIP away";
}

// onLevelHitsChanged fires when a paint evaluates limits the owner has set; during a drag the
// drawn limit shows the hit but no report goes out.
TEST(WaveformMouse, HitsDuringALimitDragAreEvaluatedButReportedOnlyAfterRelease) {
    MouseRig rig;
    std::vector<std::vector<LevelLimitChannel>> hits;
    WaveformCallbacks cb = rig.reports.callbacks();
    cb.onLevelHitsChanged = [&](const std::vector<LevelLimitChannel>& h) { hits.push_back(h); };
    rig.model.setCallbacks(cb);
    rig.show({flat(L"CH1", -60)}, {200});  // 1200 mV
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 2000;
    rig.model.setLevelLimits({l});
    rig.paint();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FALSE(hits[0][0].upperHit);

    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 100.0f, kPlotTop + 100.0f}));
    // 25 DIP above zero at 20 mV per DIP: 500 mV, below the 1200 mV trace, so upper is hit.
    rig.model.mouseMove({kPlotLeft + 100.0f, kPlotTop + 175.0f});  // 500 mV
    rig.paint();
    EXPECT_TRUE(rig.model.frame().drawnLimits[0].upperHit);
    EXPECT_EQ(hits.size(), 1u);
    rig.model.mouseUp({kPlotLeft + 100.0f, kPlotTop + 175.0f});
    EXPECT_EQ(rig.reports.lines, std::vector<std::string>{"limit 0 upper 500"});
    // The owner bounds and stores the value, then hands the limits back.
    l.upper = 500;
    rig.model.setLevelLimits({l});
    rig.paint();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_TRUE(hits[1][0].upperHit);
}

// Cursor drags change state at once and never report; B is dragged from 250 to 160 while A stays
// at 150, and the press at 155 ties and goes to A.
TEST(WaveformMouse, CursorsMoveAtOnceReportNothingAndAWinsATie) {
    MouseRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.model.setCursorMode(kCursorVoltage);
    // Bring B to 160 so that a point at 155 is 5 DIP from both.
    rig.paint();
    rig.drag({kPlotLeft + 100.0f, kPlotTop + 250.0f}, {kPlotLeft + 100.0f, kPlotTop + 160.0f});
    EXPECT_EQ(rig.model.state().cursorBLevel, 160);
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 100.0f, kPlotTop + 155.0f}));
    EXPECT_EQ(rig.model.state().cursorDrag, CursorDrag::aLevel);
    EXPECT_EQ(rig.model.state().cursorALevel, 155) << "takes the value under the mouse at once";
    rig.model.mouseUp({kPlotLeft + 100.0f, kPlotTop + 155.0f});
    EXPECT_TRUE(rig.reports.lines.empty());

    rig.model.setCursorMode(kCursorTime);
    rig.paint();
    EXPECT_EQ(rig.model.cursorShapeAt({kPlotLeft + 200.0f, kPlotBottom + 5.0f}),
              CursorShape::sizeWE);
    // Time handles sit just below the plot; dropping B past the right edge gives 10000.
    rig.drag({kPlotLeft + 400.0f, kPlotBottom + 5.0f}, {kPlotRight + 100.0f, kPlotTop});
    EXPECT_EQ(rig.model.state().cursorBTime, 10000);
}

// Grab order: at the right edge on the zero line the trigger level wins over the limit there; at
// the left edge the tab wins; further in the limit is taken. cancelDrags clears each grab before
// the next press.
TEST(WaveformMouse, PressesTryTriggerThenTabsThenLimitsThenCursors) {
    MouseRig rig;
    rig.show({flat(L"CH1")}, {200});
    LevelLimitChannel l;
    l.upperOn = true;
    l.upper = 0;  // on the zero line, under the tab and the level marker
    rig.model.setLevelLimits({l});
    rig.model.setCursorMode(kCursorVoltage);
    rig.model.setTriggerPosition(0);
    rig.paint();
    ASSERT_TRUE(rig.model.mouseDown({kPlotRight, kPlotTop + 200.0f}));
    EXPECT_EQ(rig.model.state().triggerDrag, TriggerDrag::level);
    rig.model.cancelDrags();
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 10.0f, kPlotTop + 200.0f}));
    EXPECT_EQ(rig.model.state().triggerDrag, TriggerDrag::none);
    EXPECT_EQ(rig.model.state().zeroDragChannel, 0);
    rig.model.cancelDrags();
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 100.0f, kPlotTop + 200.0f}));
    EXPECT_EQ(rig.model.state().limitDrag, LimitDrag::upper);
    rig.model.cancelDrags();
    EXPECT_EQ(rig.model.cursorShapeAt({kPlotLeft + 100.0f, kPlotTop + 60.0f}),
              CursorShape::standard);
}

// cancelDrags ends the drag, so the release reports nothing and a later move has nothing to update
// and returns false.
TEST(WaveformMouse, LostCaptureEndsTheDragWithoutAReport) {
    MouseRig rig;
    rig.show({flat(L"CH1")}, {200});
    rig.paint();
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 10.0f, kPlotTop + 200.0f}));
    rig.model.mouseMove({kPlotLeft + 10.0f, kPlotTop + 20.0f});
    rig.model.cancelDrags();
    rig.model.mouseUp({kPlotLeft + 10.0f, kPlotTop + 20.0f});
    EXPECT_TRUE(rig.reports.lines.empty());
    EXPECT_FALSE(rig.model.mouseMove({kPlotLeft + 10.0f, kPlotTop + 30.0f}));
}

// The dragged channel is removed and painted away before release, so no zero is reported.
TEST(WaveformMouse, ADragWhoseChannelVanishedReportsNothing) {
    MouseRig rig;
    rig.show({flat(L"CH1"), flat(L"CH2")}, {100, 300});
    rig.paint();
    ASSERT_TRUE(rig.model.mouseDown({kPlotLeft + 10.0f, kPlotTop + 300.0f}));
    rig.device->channels.pop_back();
    rig.paint();
    rig.model.mouseUp({kPlotLeft + 10.0f, kPlotTop + 20.0f});
    EXPECT_TRUE(rig.reports.lines.empty());
}

// A default PlotGeometry has no plot: each value falls back to a fixed one such as position 300,
// zero 200 and time 5000, and xyOriginAt leaves its outputs untouched.
TEST(WaveformMouse, WithoutAPlotValuesUnderTheMouseFallBack) {
    const PlotGeometry none;
    EXPECT_EQ(none.triggerPositionAt(100.0f), 300);
    EXPECT_EQ(none.triggerLevelAt(100.0f, 200, 1000), 0);
    EXPECT_EQ(none.zeroAt(100.0f), 200);
    EXPECT_EQ(none.cursorTimeAt(100.0f), 5000);
    EXPECT_EQ(none.cursorLevelAt(100.0f), 200);
    std::int32_t x = 11;
    std::int32_t y = 22;
    none.xyOriginAt({100.0f, 100.0f}, x, y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 22);
}

}  // namespace
}  // namespace zivra
