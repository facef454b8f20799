// Runs on the test's main thread.
#include "ui/LeftPanelState.h"

#include <gtest/gtest.h>

#include "FakePanelMeasurer.h"
#include "LeftPanelTestSupport.h"

namespace zivra {
namespace {

using A = LeftPanelAction;
using test::centreX;
using test::centreY;
using test::FakePanelMeasurer;
using test::findHit;
using test::readyModel;

using Report = std::optional<std::pair<LeftPanelAction, std::int32_t>>;

class LeftPanelStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state.resize(300, 600, 96);
        state.setModel(readyModel());
    }

    // The content rectangle of an action's hit item, scrolled into client coordinates.
    PixelRect place(A action, std::int32_t argument = -1) {
        const PanelHit* h = findHit(state.scene(), action, argument);
        EXPECT_NE(h, nullptr) << "no hit item for action " << static_cast<int>(action);
        if (!h)
            return {};
        PixelRect r = h->rect;
        r.top -= state.scrollOffset();
        r.bottom -= state.scrollOffset();
        return r;
    }

    Report click(A action, std::int32_t argument = -1) {
        // Bring the item into view first, as a user scrolls to it.
        const PanelHit* h = findHit(state.scene(), action, argument);
        if (!h)
            return std::nullopt;
        state.scrollBy(h->rect.top - state.scrollOffset() - 100);
        const PixelRect r = place(action, argument);
        state.mouseDown(centreX(r), centreY(r));
        return state.mouseUp(centreX(r), centreY(r)).action;
    }

    FakePanelMeasurer measurer;
    LeftPanelState state{measurer};
};

TEST(LeftPanelEnabling, FollowsTheCurrentSourceTheDeviceAndTheRecording) {
    LeftPanelModel none;  // no device tab, no recording, no sources
    LeftPanelModel free = none;
    DeviceListEntry row;
    row.online = true;
    free.devices = {row};
    LeftPanelModel ready = readyModel();
    LeftPanelModel recording = ready;
    recording.recording = true;
    LeftPanelModel loaded = none;
    loaded.fileLoaded = true;
    LeftPanelModel virtualSet = ready;
    virtualSet.virtualCurrent = true;
    virtualSet.deviceReady = false;
    LeftPanelModel virtualRecording = virtualSet;
    virtualRecording.recording = true;
    LeftPanelModel oneSource = none;
    oneSource.synthSources = {SourceOption{L"a", {1, 0}}};
    oneSource.xySources = oneSource.synthSources;

    const struct {
        const char* name;
        const LeftPanelModel* model;
        A action;
        bool enabled;
    } cases[] = {
        {"refresh always", &none, A::RefreshDevices, true},
        {"load always", &none, A::LoadRecording, true},
        {"connect without devices", &none, A::ConnectToggle, false},
        {"connect with a free online row", &free, A::ConnectToggle, true},
        {"connect with a ready device", &ready, A::ConnectToggle, true},
        {"range without device", &none, A::RangeUp, false},
        {"unfold without device", &none, A::ExpandChannel, false},
        {"range with device", &ready, A::RangeUp, true},
        {"cursor voltage with device", &ready, A::CursorVoltage, true},
        {"record source with device", &ready, A::RecordSource, true},
        {"record source while recording", &recording, A::RecordSource, false},
        {"folder while recording", &recording, A::ChooseRecordDir, false},
        {"folder without device", &none, A::ChooseRecordDir, true},
        {"record without device", &none, A::RecordToggle, false},
        {"stop recording", &recording, A::RecordToggle, true},
        {"close without recording loaded", &none, A::CloseRecording, false},
        {"close with recording loaded", &loaded, A::CloseRecording, true},
        {"synth add without sources", &none, A::SynthAdd, false},
        {"synth add with one source", &oneSource, A::SynthAdd, false},
        {"XY add with one source", &oneSource, A::XyAdd, false},
        {"synth add with five sources", &ready, A::SynthAdd, true},
        {"synth source always", &none, A::SynthSourceA, true},
        {"synth remove always", &none, A::SynthRemove, true},
        {"XY remove always", &none, A::XyRemove, true},
        {"virtual: refresh", &virtualSet, A::RefreshDevices, false},
        {"virtual: connect", &virtualSet, A::ConnectToggle, false},
        {"virtual: range", &virtualSet, A::RangeUp, false},
        {"virtual: lower limit", &virtualSet, A::LowerLimitDown, false},
        {"virtual: measure source", &virtualSet, A::MeasureSource, true},
        {"virtual: mean", &virtualSet, A::MeasureMean, true},
        {"virtual: cursor time", &virtualSet, A::CursorTime, true},
        {"virtual: record source", &virtualSet, A::RecordSource, false},
        {"virtual: folder", &virtualSet, A::ChooseRecordDir, false},
        {"virtual: record", &virtualSet, A::RecordToggle, false},
        {"virtual: stop recording", &virtualRecording, A::RecordToggle, true},
        {"virtual: load", &virtualSet, A::LoadRecording, true},
        {"virtual: XY add", &virtualSet, A::XyAdd, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leftPanelActionEnabled(*c.model, c.action), c.enabled) << c.name;
}

TEST_F(LeftPanelStateTest, AClickReportsTheItemsActionAndArgument) {
    const struct {
        A action;
        std::int32_t argument;
    } cases[] = {{A::RangeUp, 1},           {A::RangeDown, 0},     {A::ToggleChannel, 1},
                 {A::TriggerLevelUp, 0},    {A::CursorSource, 1},  {A::TriggerNormal, -1},
                 {A::UpperLimitToggle, -1}, {A::MeasurePwm, -1},   {A::SynthSourceB, 4},
                 {A::SynthOperation, 1},    {A::SynthRemove, 0},   {A::XySourceY, 2},
                 {A::RefreshDevices, -1},   {A::RecordToggle, -1}, {A::LoadRecording, -1}};
    for (const auto& c : cases) {
        const Report r = click(c.action, c.argument);
        ASSERT_TRUE(r.has_value()) << "action " << static_cast<int>(c.action);
        EXPECT_EQ(r->first, c.action);
        EXPECT_EQ(r->second, c.argument) << "action " << static_cast<int>(c.action);
    }
}

TEST_F(LeftPanelStateTest, PressingOneItemAndReleasingOnAnotherReportsNothing) {
    const PixelRect up = place(A::RangeUp, 0);
    const PixelRect down = place(A::RangeDown, 0);
    const auto pressed = state.mouseDown(centreX(up), centreY(up));
    EXPECT_TRUE(pressed.capture);
    EXPECT_GE(state.pressed(), 0);
    const auto released = state.mouseUp(centreX(down), centreY(down));
    EXPECT_FALSE(released.action.has_value());
    EXPECT_TRUE(released.release);
    EXPECT_EQ(state.pressed(), -1);
    // Nothing under the pointer: no capture, nothing reported.
    const auto empty = state.mouseDown(2, 2);
    EXPECT_FALSE(empty.capture);
    EXPECT_FALSE(state.mouseUp(2, 2).action.has_value());
}

TEST_F(LeftPanelStateTest, WithoutADeviceOnlyRefreshAndLoadWork) {
    LeftPanelModel m;
    m.channels = readyModel().channels;  // a tab that is not ready yet still lists channels
    state.setModel(m);
    for (A a :
         {A::RangeUp, A::ToggleChannel, A::TimebaseUp, A::CursorTime, A::TriggerSingle, A::EdgeBoth,
          A::MeasurePwm, A::UpperLimitToggle, A::RecordToggle, A::ConnectToggle}) {
        const std::int32_t argument = a == A::RangeUp || a == A::ToggleChannel ? 0 : -1;
        EXPECT_FALSE(click(a, argument).has_value()) << "action " << static_cast<int>(a);
    }
    EXPECT_EQ(click(A::RefreshDevices), (Report{{A::RefreshDevices, -1}}));
    EXPECT_EQ(click(A::LoadRecording), (Report{{A::LoadRecording, -1}}));
    // The cards are all there, their buttons dim.
    EXPECT_EQ(state.scene().cards.size(), 10u);
    for (const PanelButton& b : state.scene().buttons) {
        const A a = state.scene().hits[static_cast<std::size_t>(b.hit)].action;
        if (a == A::RangeUp || a == A::TimebaseUp) {
            EXPECT_FALSE(b.enabled);
        }
    }
}

TEST_F(LeftPanelStateTest, TheCouplingChoiceUnfoldsWithoutReportingAndFoldsBeforeReporting) {
    EXPECT_FALSE(click(A::ExpandChannel, 1).has_value());
    EXPECT_EQ(state.expandedChannel(), 1);
    ASSERT_TRUE(state.scene().coupling.has_value());
    // Clicking another channel's coupling button moves the choice there; its own folds it.
    EXPECT_FALSE(click(A::ExpandChannel, 0).has_value());
    EXPECT_EQ(state.expandedChannel(), 0);
    EXPECT_FALSE(click(A::ExpandChannel, 0).has_value());
    EXPECT_EQ(state.expandedChannel(), -1);
    EXPECT_FALSE(state.scene().coupling.has_value());

    click(A::ExpandChannel, 1);
    EXPECT_EQ(click(A::CouplingDC, 1), (Report{{A::CouplingDC, 1}}));
    // Folded by the time the main window hears of it.
    EXPECT_EQ(state.expandedChannel(), -1);
    EXPECT_FALSE(state.scene().coupling.has_value());

    // A model with fewer channels folds a choice that no longer has its channel.
    click(A::ExpandChannel, 1);
    LeftPanelModel one = readyModel();
    one.channels.resize(1);
    state.setModel(one);
    EXPECT_EQ(state.expandedChannel(), -1);
    // The same channel count keeps it.
    click(A::ExpandChannel, 0);
    state.setModel(one);
    EXPECT_EQ(state.expandedChannel(), 0);
}

TEST_F(LeftPanelStateTest, DoubleClickOnADeviceRowConnectsThatRow) {
    const PixelRect row = place(A::DeviceRow);
    EXPECT_FALSE(state.mouseDown(centreX(row), centreY(row)).connect.has_value());
    EXPECT_FALSE(state.mouseUp(centreX(row), centreY(row)).action.has_value());
    const auto second = state.doubleClick(centreX(row), centreY(row));
    ASSERT_TRUE(second.connect.has_value());
    EXPECT_EQ(*second.connect, readyModel().devices[0].key);
    EXPECT_FALSE(state.mouseUp(centreX(row), centreY(row)).action.has_value());

    // The second row, below the first.
    const int y = centreY(row) + row.height();
    EXPECT_EQ(state.doubleClick(centreX(row), y).connect, readyModel().devices[1].key);
}

TEST_F(LeftPanelStateTest, RapidDoubleClicksOnAButtonCountTwice) {
    const PixelRect up = place(A::RangeUp, 0);
    int reports = 0;
    state.mouseDown(centreX(up), centreY(up));
    reports += state.mouseUp(centreX(up), centreY(up)).action.has_value();
    const auto second = state.doubleClick(centreX(up), centreY(up));
    EXPECT_FALSE(second.connect.has_value());
    reports += state.mouseUp(centreX(up), centreY(up)).action.has_value();
    EXPECT_EQ(reports, 2);
}

TEST_F(LeftPanelStateTest, ScrollingStopsAtBothEnds) {
    const int content = state.scene().contentHeight;
    ASSERT_GT(content, 600);
    state.scrollBy(-50);
    EXPECT_EQ(state.scrollOffset(), 0);
    state.scrollBy(100000);
    EXPECT_EQ(state.scrollOffset(), content - 600);
    state.scrollBy(48);
    EXPECT_EQ(state.scrollOffset(), content - 600);
    // A taller client area pulls the offset back in.
    state.resize(300, content - 10, 96);
    EXPECT_EQ(state.scrollOffset(), 10);
    // Content shorter than the client area: no scrollbar and no offset.
    state.resize(300, content + 100, 96);
    EXPECT_EQ(state.scrollOffset(), 0);
    EXPECT_FALSE(state.scrollbar().has_value());
    state.scrollBy(40);
    EXPECT_EQ(state.scrollOffset(), 0);
    // An empty client area keeps the last layout.
    state.resize(0, 0, 96);
    EXPECT_EQ(state.height(), content + 100);
}

TEST_F(LeftPanelStateTest, HitsFollowTheScrolledContent) {
    const PixelRect before = place(A::RefreshDevices);
    state.scrollBy(100);
    const PixelRect after = place(A::RefreshDevices);
    EXPECT_EQ(after.top, before.top - 100);
    state.mouseDown(centreX(after), centreY(after));
    EXPECT_EQ(state.mouseUp(centreX(after), centreY(after)).action,
              (Report{{A::RefreshDevices, -1}}));
}

TEST_F(LeftPanelStateTest, TheScrollbarThumbAndTrackFollowTheOffset) {
    const int content = state.scene().contentHeight;  // 1620 at 96 DPI
    ASSERT_EQ(content, 1620);
    auto bar = state.scrollbar();
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->track, (PixelRect{295, 0, 299, 600}));
    const int thumb = 600 * 600 / 1620;  // 222
    EXPECT_EQ(bar->thumb, (PixelRect{295, 0, 299, thumb}));

    // A click on the track below the thumb scrolls one client height down.
    state.mouseDown(297, 500);
    EXPECT_EQ(state.scrollOffset(), 600);
    state.mouseUp(297, 500);
    bar = state.scrollbar();
    EXPECT_EQ(bar->thumb.top, 600 * (600 - thumb) / (1620 - 600));
    // Above the thumb: back up, not below 0.
    state.mouseDown(297, 2);
    state.mouseUp(297, 2);
    EXPECT_EQ(state.scrollOffset(), 0);

    // Dragging the thumb: the offset follows the pointer in content proportion.
    const auto grab = state.mouseDown(297, 10);
    EXPECT_TRUE(grab.capture);
    EXPECT_TRUE(state.dragging());
    state.mouseMove(297, 110);
    EXPECT_EQ(state.scrollOffset(), 100 * (1620 - 600) / (600 - thumb));
    state.mouseMove(297, 5000);
    EXPECT_EQ(state.scrollOffset(), 1620 - 600);
    state.mouseMove(297, -5000);
    EXPECT_EQ(state.scrollOffset(), 0);
    EXPECT_TRUE(state.mouseUp(297, -5000).release);
    EXPECT_FALSE(state.dragging());

    // A very long content keeps the thumb at 24 pixels.
    LeftPanelModel many = readyModel();
    for (int i = 0; i < 3000; ++i)
        many.synthLabels.push_back(L"x");
    state.setModel(many);
    EXPECT_EQ(state.scrollbar()->thumb.height(), 24);
}

TEST_F(LeftPanelStateTest, HoverRepaintsOnlyWhenItChanges) {
    const PixelRect up = place(A::RangeUp, 0);
    EXPECT_TRUE(state.mouseMove(centreX(up), centreY(up)).repaint);
    EXPECT_FALSE(state.mouseMove(centreX(up) + 1, centreY(up)).repaint);
    EXPECT_GE(state.hovered(), 0);
    EXPECT_TRUE(state.mouseLeave().repaint);
    EXPECT_EQ(state.hovered(), -1);
    EXPECT_FALSE(state.mouseLeave().repaint);
}

TEST_F(LeftPanelStateTest, ALostCaptureEndsAPressWithoutReporting) {
    const PixelRect up = place(A::RangeUp, 0);
    state.mouseDown(centreX(up), centreY(up));
    EXPECT_TRUE(state.captureLost().repaint);
    EXPECT_FALSE(state.mouseUp(centreX(up), centreY(up)).action.has_value());
}

TEST_F(LeftPanelStateTest, TheBlinkRunsWhileARowIsBusyAndRestartsOn) {
    EXPECT_FALSE(state.blinkWanted());
    LeftPanelModel busy = readyModel();
    busy.devices[1].busy = true;
    state.setModel(busy);
    EXPECT_TRUE(state.blinkWanted());
    EXPECT_TRUE(state.blinkOn());
    state.blinkTick();
    EXPECT_FALSE(state.blinkOn());
    state.setModel(busy);  // still busy: the phase goes on
    EXPECT_FALSE(state.blinkOn());
    state.setModel(readyModel());
    EXPECT_FALSE(state.blinkWanted());
    EXPECT_TRUE(state.blinkOn());
}

}  // namespace
}  // namespace zivra
