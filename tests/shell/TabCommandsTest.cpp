// Runs on the test's main thread.
#include "shell/TabCommands.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "link/MessageCodec.h"
#include "shell/FrameRouter.h"
#include "shell/MemorySettingsStore.h"

namespace zivra {
namespace {

using test::FakeSession;

class TabCommandsTest : public ::testing::Test {
  protected:
    TabCommandsTest()
        : poster(std::make_shared<test::RecordingPoster>()),
          settings(store, protector),
          devices({factory, ports, clock, settings, poster, view, nullptr}) {}

    FakeSession& open(std::int32_t number, std::int32_t channels = 2) {
        auto s = std::make_shared<FakeSession>(DeviceKey{L"usb", L"A" + std::to_wstring(number)});
        s->makeReady(number);
        s->channels = channels;
        s->ranges.assign(static_cast<std::size_t>(channels), 6);
        devices.openTab(s->key(), s);
        s->sent.clear();
        sessions.push_back(s);
        return *s;
    }
    DeviceTab& current() { return *devices.tabs().current(); }

    test::FakeSessionFactory factory;
    test::FakePorts ports;
    test::ManualClock clock;
    MemorySettingsStore store;
    test::FakeProtector protector;
    std::shared_ptr<test::RecordingPoster> poster;
    ProfileSettings settings;
    test::RecordingView view;
    DeviceController devices;
    TabCommands commands{devices};
    FrameRouter frames{devices};
    std::vector<std::shared_ptr<FakeSession>> sessions;
};

TEST_F(TabCommandsTest, RunAndPause) {
    struct Case {
        const char* name;
        int mode;
        bool accept;
        bool run;
        std::string sent;
        bool runningAfter;
    };
    const Case cases[] = {
        {"pause", 0, true, false, makeSet(DeviceParam::RunState, 1, -1), false},
        {"run", 0, true, true, makeSet(DeviceParam::RunState, 0, -1), true},
        {"run re-arms a single trigger", 2, true, true, makeSet(DeviceParam::TriggerMode, 2, -1),
         true},
        {"pause in single mode", 2, true, false, makeSet(DeviceParam::RunState, 1, -1), false},
        {"refused: the flag stays", 0, false, false, "", true},
    };
    for (const Case& c : cases) {
        FakeSession& s = open(static_cast<std::int32_t>(sessions.size()) + 1);
        current().triggerMode = c.mode;
        current().running = !c.run;
        if (!c.accept)
            current().running = c.runningAfter;
        s.acceptMessages = c.accept;
        commands.setRunning(c.run);
        EXPECT_EQ(s.sent,
                  c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent})
            << c.name;
        EXPECT_EQ(current().running, c.runningAfter) << c.name;
        EXPECT_EQ(view.topRunning, c.runningAfter) << c.name;
        EXPECT_NE(devices.status().statusText().find(c.runningAfter ? L"正在采集" : L"已暂停"),
                  std::wstring::npos)
            << c.name;
    }
}

TEST_F(TabCommandsTest, SpaceTogglesAndNeedsACurrentTab) {
    commands.toggleRunning();  // no tab: nothing
    FakeSession& s = open(1);
    commands.toggleRunning();
    commands.toggleRunning();
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::RunState, 1, -1),
                                                makeSet(DeviceParam::RunState, 0, -1)}));
}

TEST_F(TabCommandsTest, ACommittedTriggerLevelIsClampedStoredSentAndShown) {
    FakeSession& s = open(1, 2);
    current().triggerChannel = 1;
    // Two channels: zero lines at 160 and 240; channel 1 at 1 V/div reaches 4800 mV up.
    commands.onTriggerLevelCommitted(9000);
    EXPECT_EQ(current().triggerLevelMv, 4800);
    EXPECT_EQ(view.triggerLevel, 4800);
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::TriggerLevel, 4800, 1)}));
    commands.onTriggerLevelCommitted(-9000);
    EXPECT_EQ(current().triggerLevelMv, -3200);
}

TEST_F(TabCommandsTest, ACommittedTriggerPositionStaysIn0To600) {
    FakeSession& s = open(1);
    commands.onTriggerPositionCommitted(700);
    commands.onTriggerPositionCommitted(-5);
    commands.onTriggerPositionCommitted(123);
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::TriggerPosition, 600, -1),
                                                makeSet(DeviceParam::TriggerPosition, 0, -1),
                                                makeSet(DeviceParam::TriggerPosition, 123, -1)}));
    EXPECT_EQ(view.triggerPosition, 123);
}

TEST_F(TabCommandsTest, ADraggedZeroIsClampedKeptInTheTabAndPersisted) {
    open(4711);
    const std::int32_t id = current().id;
    commands.onZeroCommitted(id, 1, 5);
    EXPECT_EQ(current().zeroPositions.at(1), 14);
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.1"), L"14");
    EXPECT_EQ(view.displayList[1].zeroPos, 14);
    commands.onZeroCommitted(id, 0, 400);
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.0"), L"386");
    commands.onZeroCommitted(99, 0, 100);  // no such tab
    EXPECT_FALSE(store.contains(L"ZeroPos", L"0.0"));
}

TEST_F(TabCommandsTest, ADeviceWithoutANumberKeepsItsZeroInTheTabOnly) {
    open(0);
    commands.onZeroCommitted(current().id, 0, 100);
    EXPECT_EQ(current().zeroPositions.at(0), 100);
    EXPECT_EQ(store.writeCount(), 0);
}

TEST_F(TabCommandsTest, TheWheelStepsTheTimeBaseOrWithShiftTheRangeOfChannel0) {
    FakeSession& s = open(1);
    commands.wheelOverWaveform(120, false);
    commands.wheelOverWaveform(-240, false);
    commands.wheelOverWaveform(120, true);
    commands.wheelOverWaveform(-120, true);
    EXPECT_EQ(s.timebaseSteps, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.rangeSteps, (std::vector<std::pair<std::int32_t, bool>>{{0, true}, {0, false}}));
}

TEST_F(TabCommandsTest, TheFirstFrameLoadsStoredZerosOnce) {
    store.write(L"ZeroPos", L"4711.0", L"5");
    store.write(L"ZeroPos", L"4711.1", L"300");
    FakeSession& s = open(4711);
    const std::int32_t id = current().id;
    frames.onSessionData(id);
    EXPECT_EQ(current().frameCounter, 1);
    EXPECT_TRUE(current().zeroLoaded);
    ASSERT_EQ(view.displayList.size(), 2u);
    EXPECT_EQ(view.displayList[0].zeroPos, 14);
    EXPECT_EQ(view.displayList[1].zeroPos, 300);
    // A zero dragged later is not overwritten by another load.
    current().zeroPositions[0] = 100;
    devices.rebuildDisplayList();
    frames.onSessionData(id);
    EXPECT_EQ(view.displayList[0].zeroPos, 100);
    // A channel count that changes rebuilds the list.
    s.channels = 3;
    frames.onSessionData(id);
    EXPECT_EQ(view.displayList.size(), 3u);
}

TEST_F(TabCommandsTest, FramesOfClosedTabsAndUnnumberedDevices) {
    open(0);
    const std::int32_t id = current().id;
    frames.onSessionData(id);
    EXPECT_FALSE(current().zeroLoaded) << "no number: tried again on later frames";
    const int repaints = view.repaints;
    devices.closeTab(id);
    const int afterClose = view.repaints;
    frames.onSessionData(id);
    EXPECT_EQ(view.repaints, afterClose);
    EXPECT_GE(afterClose, repaints);
}

}  // namespace
}  // namespace zivra

namespace zivra {
namespace {

TEST_F(TabCommandsTest, LimitsFollowTheirChannelsRangeAndTheirDrags) {
    FakeSession& s = open(1, 2);
    DeviceTab& tab = current();
    // Opened at 1 V/div: the defaults are 2 divisions away, off, and the view has the list.
    EXPECT_EQ(tab.limits.limits().upper, 2000);
    ASSERT_EQ(view.limits.size(), 2u);
    EXPECT_EQ(view.limits[0].upper, 2000);

    // Dragged while off: stored within its bounds, nothing sent.
    commands.onLevelLimitCommitted(0, true, 1500);
    EXPECT_EQ(tab.limits.limits().upper, 1500);
    EXPECT_TRUE(s.sent.empty());
    commands.onLevelLimitCommitted(1, true, 900);  // not the limit channel
    EXPECT_EQ(tab.limits.limits().upper, 1500);

    // Switched on (the left panel's button), then dragged: sent in screen units.
    tab.limits.apply(LevelLimitControl::Action::ToggleUpper, devices.limitInfos(tab),
                     devices.limitSender(tab));
    s.sent.clear();
    commands.onLevelLimitCommitted(0, true, 1000);
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::LimitHigh, -50, 0)}));

    // The channel's range changes on the instrument: the limit goes out again for the new range.
    s.sent.clear();
    s.ranges[0] = 7;  // 2 V/div
    devices.onSessionState(tab.id);
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::LimitHigh, -25, 0)}));
    EXPECT_EQ(view.limits[0].upper, 1000);

    // Hits reported by the view land in the tab.
    std::vector<LevelLimitChannel> hits(2);
    hits[0].upperHit = true;
    commands.onLevelHitsChanged(hits);
    EXPECT_TRUE(tab.limits.limits().upperHit);
}

TEST_F(TabCommandsTest, CursorCardsShowForTheTabTheyWereMadeFor) {
    open(1);
    open(2);
    MeasureCard card;
    card.title = L"ΔT";
    card.values = {L"1.00 ms"};
    commands.onCursorCards({card});
    ASSERT_EQ(view.cards.cards.size(), 1u);
    EXPECT_EQ(view.cards.cards[0].title, L"ΔT");
    EXPECT_TRUE(view.cards.active);
    devices.selectTab(1);
    devices.refreshMeasureBar();
    EXPECT_TRUE(view.cards.cards.empty()) << "cards of another tab are dropped";
}

TEST_F(TabCommandsTest, AFrameRebuildsTheCardsOnlyWhenAShownValueChanged) {
    FakeSession& s = open(1, 1);
    ChannelModel ch;
    ch.name = L"CH1";
    ch.mvPerDiv = 1000;
    ch.samples = {-50, 0, 50, 0};
    s.snapshot = {ch};
    current().measurements.switches.peakToPeakOn = true;
    frames.onSessionData(current().id);
    ASSERT_FALSE(view.cards.cards.empty());
    EXPECT_EQ(view.cards.cards[0].title, L"CH1 峰峰值");
    const int rebuilt = view.measureBarChanges;
    frames.onSessionData(current().id);
    EXPECT_EQ(view.measureBarChanges, rebuilt) << "same values, same cards";
    s.snapshot[0].samples = {-100, 0, 100, 0};
    frames.onSessionData(current().id);
    EXPECT_EQ(view.measureBarChanges, rebuilt + 1);
}

}  // namespace
}  // namespace zivra

namespace zivra {
namespace {

TEST_F(TabCommandsTest, TheVirtualSetIsASourceUntilTheTabsItUsesClose) {
    open(1);
    open(2);
    VirtualChannelSet& set = devices.virtualSet();
    set.addSynth(SynthOp::Add, {1, 0}, {2, 0});
    devices.rebuildDisplayList();
    ASSERT_EQ(view.sources.size(), 3u);
    EXPECT_EQ(view.sources[2].id, 0);
    EXPECT_NE(view.sources[2].provider, nullptr);
    EXPECT_EQ(view.displayList.size(), 5u);
    EXPECT_TRUE(devices.tabsExist());

    // The virtual tab becomes current; its zero line is the set's.
    devices.selectVirtualTab();
    EXPECT_EQ(devices.tabs().currentId(), 0);
    EXPECT_EQ(view.currentSource, 0);
    commands.onZeroCommitted(0, 0, 390);
    EXPECT_EQ(set.zeroOf(0), 386);
    EXPECT_EQ(view.displayList.back().zeroPos, 386);

    // Closing an input's tab drops the channel; the emptied set gives the selection to a tab.
    devices.closeTab(2);
    EXPECT_TRUE(devices.virtualSetEmpty());
    EXPECT_EQ(devices.tabs().currentId(), 1);
    EXPECT_EQ(view.sources.size(), 1u);
}

TEST_F(TabCommandsTest, ChannelsOfTabsResolveForTheVirtualSet) {
    FakeSession& s = open(1, 2);
    ChannelModel ch;
    ch.name = L"CH2";
    s.snapshot = {ChannelModel{}, ch};
    ChannelModel out;
    EXPECT_TRUE(devices.resolveChannel({current().id, 1}, &out));
    EXPECT_EQ(out.name, L"CH2");
    EXPECT_FALSE(devices.resolveChannel({current().id, 2}, &out));
    EXPECT_FALSE(devices.resolveChannel({99, 0}, &out));
    EXPECT_FALSE(devices.resolveChannel({current().id, 0}, nullptr));
}

}  // namespace
}  // namespace zivra
