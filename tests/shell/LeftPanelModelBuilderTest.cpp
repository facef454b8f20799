// Runs on the test's main thread.
#include "shell/LeftPanelModelBuilder.h"

#include "PanelFixture.h"
#include "engine/TracePalette.h"

namespace zivra {
namespace {

// Adds nothing to PanelFixture; the tests use its ports, devices, view and helpers such as open,
// current and model.
class LeftPanelModelBuilderTest : public test::PanelFixture {};

TEST_F(LeftPanelModelBuilderTest, WithoutATabOnlyTheListsAndTheFolderAreShown) {
    ports.plug(L"P1", L"COM3");
    devices.panel.recordDir = L"C:\\rec";
    devices.refreshDeviceList();
    const LeftPanelModel m = model();
    EXPECT_TRUE(m.channels.empty());
    EXPECT_FALSE(m.deviceReady);
    EXPECT_FALSE(m.virtualCurrent);
    EXPECT_EQ(m.recordDir, L"C:\\rec");
    EXPECT_EQ(m.devices.size(), devices.deviceList().size());
    EXPECT_TRUE(m.synthSources.empty());
    // With no tab open there is nothing to sample, so the rate reads 0 while the record folder and
    // device rows are still filled in.
    EXPECT_DOUBLE_EQ(m.sampleRateHz, 0.0);
}

TEST_F(LeftPanelModelBuilderTest, TheCurrentTabsChannelsAndSettings) {
    test::PanelSession& s = open(1, 3);
    s.ranges = {6, 2, 14};
    s.intervalUs = 5.0;
    s.setChannelVisible(2, false);
    current().acCoupled = {false, true};  // CH3 beyond the stored bits: DC
    current().triggerMode = 1;
    current().triggerEdge = 2;
    current().triggerLevelMv = -300;
    current().cursorMode = 1;
    devices.refreshLeftPanel();
    const LeftPanelModel m = model();
    ASSERT_EQ(m.channels.size(), 3u);
    const struct {
        const wchar_t* name;
        std::uint32_t color;
        std::int32_t range;
        bool ac;
        bool visible;
    } rows[] = {{L"CH1", 0xFF2196F3, 6, false, true},
                {L"CH2", 0xFFE8B33A, 2, true, true},
                {L"CH3", panelRowColor(2), 14, false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.channels[i].name, rows[i].name) << i;
        EXPECT_EQ(m.channels[i].color, rows[i].color) << i;
        EXPECT_EQ(m.channels[i].rangeIndex, rows[i].range) << i;
        EXPECT_EQ(m.channels[i].acCoupled, rows[i].ac) << i;
        EXPECT_EQ(m.channels[i].visible, rows[i].visible) << i;
    }
    EXPECT_TRUE(m.deviceReady);
    // A sample interval of 5 µs gives 1,000,000 / 5 = 200,000 Hz.
    EXPECT_DOUBLE_EQ(m.sampleRateHz, 200000.0);
    EXPECT_DOUBLE_EQ(m.timePerDivUs, 250.0);
    EXPECT_EQ(m.triggerMode, 1);
    EXPECT_EQ(m.triggerEdge, 2);
    EXPECT_EQ(m.triggerLevelMv, -300);
    EXPECT_EQ(m.cursorMode, 1);
    // Limits start two divisions from the zero line, off.
    EXPECT_EQ(m.upperMv, 2000);
    EXPECT_EQ(m.lowerMv, -2000);
    EXPECT_FALSE(m.upperOn);
    EXPECT_FALSE(m.recording);
    // Source options name the tab and the channel.
    ASSERT_EQ(m.synthSources.size(), 3u);
    // The source pairs the current tab's id with the zero-based channel index, so CH3 is index 2.
    EXPECT_EQ(m.synthSources[2].label, L"Scope1\u00B7CH3");
    EXPECT_EQ(m.synthSources[2].source, (SynthSource{current().id, 2}));
}

TEST_F(LeftPanelModelBuilderTest, ExceededLimitsComeFromTheViewsHits) {
    open(1);
    LevelLimitChannel hit;
    hit.upperHit = true;
    // Two channels are handed over and only the first has its upper limit hit, so the model shows
    // upper exceeded and lower not.
    current().limits.takeHits(std::vector<LevelLimitChannel>{hit, {}});
    const LeftPanelModel m = model();
    EXPECT_TRUE(m.upperExceeded);
    EXPECT_FALSE(m.lowerExceeded);
}

TEST_F(LeftPanelModelBuilderTest, ChosenSourcesAreClampedIntoTheListButKept) {
    open(1);
    devices.panel.synthA = 7;
    devices.panel.xyY = -3;
    LeftPanelModel m = model();
    // With one tab, 7 is shown clamped down to 1 and -3 clamped up to 0.
    EXPECT_EQ(m.synthA, 1);
    EXPECT_EQ(m.xyY, 0);
    EXPECT_EQ(devices.panel.synthA, 7);  // a second tab brings option 7 within reach
    open(2, 6);
    m = model();
    // The kept value 7 fits once a second tab with six channels adds options, so the model shows
    // it unchanged.
    EXPECT_EQ(m.synthA, 7);
}

TEST_F(LeftPanelModelBuilderTest, TheVirtualTabShowsTheVirtualSet) {
    open(1);
    // One subtraction made from channels 0 and 1 of the current tab gives the virtual tab a single
    // channel.
    devices.virtualSet().addSynth(SynthOp::Subtract, {current().id, 0}, {current().id, 1});
    devices.rebuildDisplayList();
    devices.selectVirtualTab();
    LeftPanelModel m = model();
    EXPECT_TRUE(m.virtualCurrent);
    EXPECT_FALSE(m.deviceReady);
    ASSERT_EQ(m.channels.size(), 1u);
    EXPECT_EQ(m.channels[0].name, L"合成1");
    EXPECT_EQ(m.channels[0].color, 0xFF2196F3u);
    EXPECT_TRUE(m.channels[0].visible);
    EXPECT_EQ(m.synthLabels, (std::vector<std::wstring>{L"合成1\u3000CH1 \u2212 CH2"}));
    // The view got the set's cursor and no limits.
    devices.virtualSet().cursorChannel = 5;
    devices.refreshLeftPanel();
    EXPECT_EQ(devices.virtualSet().cursorChannel, 0);
    EXPECT_TRUE(view.limits.empty());
    // Its display entries follow the device's.
    ASSERT_EQ(view.displayList.size(), 3u);
    ASSERT_FALSE(view.sources.empty());
    EXPECT_EQ(view.sources.back().id, 0);
    EXPECT_NE(view.sources.back().provider, nullptr);
}

}  // namespace
}  // namespace zivra
