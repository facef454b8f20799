// Runs on the test's main thread.
#include "shell/DeviceController.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "link/MessageCodec.h"
#include "shell/MemorySettingsStore.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::FakeSession;

const std::string kRun = makeSet(DeviceParam::RunState, 0, -1);

class DeviceControllerTest : public ::testing::Test {
  protected:
    // devices is declared last, so every collaborator in its brace list is already built when the
    // controller is constructed.
    DeviceControllerTest()
        : poster(std::make_shared<test::RecordingPoster>()),
          settings(store, protector),
          devices({factory, ports, clock, settings, poster, view, nullptr}) {}

    // Plugs an instrument in, lets the next refresh probe it, and makes the probe Ready.
    FakeSession& identifiedProbe(const std::wstring& id, const std::wstring& port,
                                 std::int32_t number, std::wstring name = L"Scope") {
        // The first refresh finds the new port and the factory makes a probe session for it; only
        // the second refresh sees that session Ready and lists the device.
        ports.plug(id, port);
        devices.refreshDeviceList();
        FakeSession& s = *factory.latest(id);
        s.makeReady(number, std::move(name));
        devices.refreshDeviceList();
        return s;
    }
    // A tab opened with a fresh session of its own (as after a double click without a probe).
    FakeSession& openedTab(const DeviceKey& key, std::int32_t number, bool ready = true) {
        // keep holds a second owner, so the returned reference stays valid after the controller
        // closes the tab; a tab that is not Ready only gets its number.
        auto s = std::make_shared<FakeSession>(key);
        if (ready)
            s->makeReady(number);
        else
            s->number = number;
        devices.openTab(key, s);
        keep.push_back(s);
        return *s;
    }

    // Sessions the tests look at after their tab released them.
    std::vector<std::shared_ptr<FakeSession>> keep;

    test::FakeSessionFactory factory;
    test::FakePorts ports;
    test::ManualClock clock;
    MemorySettingsStore store;
    test::FakeProtector protector;
    std::shared_ptr<test::RecordingPoster> poster;
    ProfileSettings settings;
    test::RecordingView view;
    DeviceController devices;
};

TEST_F(DeviceControllerTest, F5ConnectsTheIdentifiedProbeInANewTab) {
    FakeSession& s = identifiedProbe(L"USB\\A", L"COM5", 4711);
    ASSERT_EQ(devices.deviceList().size(), 1u);
    EXPECT_EQ(devices.deviceList()[0].name, L"Scope · ID 4711");
    EXPECT_EQ(devices.deviceList()[0].status, L"USB");
    // The probed name is stored under DeviceName, keyed by the device number as text.
    EXPECT_EQ(store.read(L"DeviceName", L"4711"), L"Scope");

    // With the probe Ready and no tab open, F5 moves the probe's session into tab 1 instead of
    // opening a new one.
    devices.toggleConnect();
    ASSERT_EQ(devices.tabs().size(), 1u);
    const DeviceTab& tab = devices.tabs().at(0);
    EXPECT_EQ(tab.id, 1);
    EXPECT_EQ(tab.session.get(), &s) << "the probe's session is adopted, not reopened";
    EXPECT_TRUE(devices.probes().probes().empty());
    EXPECT_EQ(devices.tabs().currentId(), 1);
    EXPECT_EQ(s.startupCalls, 1);
    EXPECT_EQ(view.currentSource, 1);
    ASSERT_EQ(view.sources.size(), 1u);
    EXPECT_EQ(view.displayList.size(), 2u);
    EXPECT_TRUE(view.topReady);
    EXPECT_TRUE(view.topRunning);
    // Mode, edge and source follow the tab once it is Ready.
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::TriggerSource, 0, -1),
                                                makeSet(DeviceParam::TriggerEdge, 0, -1),
                                                makeSet(DeviceParam::TriggerMode, 0, -1)}));
    devices.onTick();
    EXPECT_TRUE(devices.deviceList()[0].connected);
    // The session now reports to the tab.
    s.onState();
    s.onData();
    EXPECT_EQ(poster->posts(), (std::vector<std::pair<AppMessage, std::intptr_t>>{
                                   {AppMessage::SessionState, 1}, {AppMessage::SessionData, 1}}));
}

TEST_F(DeviceControllerTest, AProbeReportsItsStateChangesAsMinusOne) {
    ports.plug(L"A", L"COM5");
    devices.refreshDeviceList();
    factory.latest(L"A")->onState();
    EXPECT_EQ(poster->posts(),
              (std::vector<std::pair<AppMessage, std::intptr_t>>{{AppMessage::SessionState, -1}}));
}

// Three messages at 0, 0 and 249 ms cause one enumeration between them; the message at 250 ms
// causes another.
TEST_F(DeviceControllerTest, ProbeStateRefreshesAreLimitedToOnePer250Ms) {
    ports.plug(L"A", L"COM5");
    devices.refreshDeviceList();
    const int before = ports.enumerations;
    devices.onSessionState(-1);
    devices.onSessionState(-1);
    clock.advance(249ms);
    devices.onSessionState(-1);
    EXPECT_EQ(ports.enumerations, before + 1);
    clock.advance(1ms);
    devices.onSessionState(-1);
    EXPECT_EQ(ports.enumerations, before + 2);
}

// The firmware page flag blocks both the F5 path and an explicit connect, leaving a notice instead
// of a tab.
TEST_F(DeviceControllerTest, ConnectingIsRefusedWhileTheFirmwarePageIsShown) {
    identifiedProbe(L"A", L"COM5", 4711);
    devices.firmwarePageShown = true;
    devices.toggleConnect();
    devices.connectDevice({L"usb", L"A"});
    EXPECT_TRUE(devices.tabs().empty());
    EXPECT_EQ(devices.status().notice(), L"请先关闭升级页");
}

TEST_F(DeviceControllerTest, ConnectingARowWithoutAProbeOpensANewSerialSession) {
    DeviceListEntry row;
    ports.plug(L"A", L"COM5");
    devices.refreshDeviceList();
    // The probe timed out: A is in the failed set.
    clock.advance(2s);
    // Two seconds without a Ready answer is enough for this refresh to move A into the failed set.
    devices.refreshDeviceList();
    ASSERT_EQ(devices.probes().failed().count(L"A"), 1u);
    // With no probe to adopt, the connect asks the factory for a session on A's port, clears the
    // failed set and starts the session once.
    devices.connectDevice({L"usb", L"A"});
    ASSERT_EQ(devices.tabs().size(), 1u);
    EXPECT_EQ(factory.calls.back(), (std::pair<std::wstring, std::wstring>{L"A", L"COM5"}));
    EXPECT_TRUE(devices.probes().failed().empty());
    EXPECT_EQ(factory.latest(L"A")->startCalls, 1);

    // With the factory refusing, B, which was never plugged, gets no tab and the invalid-address
    // notice.
    factory.refuse = true;
    devices.connectDevice({L"usb", L"B"});
    EXPECT_EQ(devices.tabs().size(), 1u);
    EXPECT_EQ(devices.status().notice(), L"设备地址无效");
}

TEST_F(DeviceControllerTest, ANetworkKeyWithoutAHostOrSessionIsAnInvalidAddress) {
    // Each of the three wifi ids is refused with the invalid-address notice and no tab, including
    // one that names both a number and a host.
    for (const wchar_t* id : {L"7@", L"7", L"7@10.0.0.2"}) {
        devices.connectDevice({L"wifi", id});
        EXPECT_TRUE(devices.tabs().empty());
        EXPECT_EQ(devices.status().notice(), L"设备地址无效");
    }
}

TEST_F(DeviceControllerTest, ConnectingAnOpenReadyDeviceSelectsItsTab) {
    openedTab({L"usb", L"A"}, 1);
    openedTab({L"usb", L"B"}, 2);
    ASSERT_EQ(devices.tabs().currentId(), 2);
    devices.connectDevice({L"usb", L"A"});
    EXPECT_EQ(devices.tabs().currentId(), 1);
    EXPECT_EQ(devices.tabs().size(), 2u);
}

TEST_F(DeviceControllerTest, ConnectingATabWhoseSessionIsNotReadyReopensIt) {
    ports.plug(L"A", L"COM5");
    // The tab was opened not Ready, so the connect stops it, waits for it and opens a replacement
    // with the next id, 2; ids are not reused.
    FakeSession& old = openedTab({L"usb", L"A"}, 1, false);
    devices.connectDevice({L"usb", L"A"});
    ASSERT_EQ(devices.tabs().size(), 1u);
    EXPECT_EQ(devices.tabs().at(0).id, 2) << "a new tab with a higher id";
    EXPECT_EQ(old.stopCalls, 1);
    EXPECT_EQ(old.waitCalls, 1);
}

TEST_F(DeviceControllerTest, AProbeOfADeviceAlreadyOpenSelectsThatTab) {
    openedTab({L"wifi", L"4711@10.0.0.5"}, 4711);
    openedTab({L"usb", L"X"}, 1);
    // The probe reports number 4711, which the wifi tab (id 1) already has open; connecting the
    // probe's row selects that tab, adds none, and leaves the probe in place.
    identifiedProbe(L"A", L"COM5", 4711);
    devices.connectDevice({L"usb", L"A"});
    EXPECT_EQ(devices.tabs().size(), 2u);
    EXPECT_EQ(devices.tabs().currentId(), 1);
    EXPECT_TRUE(devices.probes().find(L"A"));
}

TEST_F(DeviceControllerTest, F5ClosesTheCurrentTab) {
    FakeSession& s = openedTab({L"usb", L"A"}, 1);
    devices.toggleConnect();
    EXPECT_TRUE(devices.tabs().empty());
    // -1 is the current id when no tab is left.
    EXPECT_EQ(devices.tabs().currentId(), -1);
    EXPECT_EQ(s.stopCalls, 1);
    EXPECT_TRUE(view.sources.empty());
}

// Each controller numbers its three tabs 1, 2 and 3 at positions 0, 1 and 2. In the first case,
// position 1 (id 2) is current and closed, so the next tab, id 3, is selected.
TEST_F(DeviceControllerTest, ClosingATabSelectsItsNeighbourOrKeepsTheSelection) {
    struct Case {
        const char* name;
        int current;   // position selected before
        int closed;    // position closed
        int expected;  // id current afterwards
    };
    const Case cases[] = {
        {"current in the middle: the next one", 1, 1, 3},
        {"current and last: the new last", 2, 2, 2},
        {"not current: selection kept", 0, 2, 1},
        {"first and current: the new first", 0, 0, 2},
    };
    for (const Case& c : cases) {
        // A controller per case, so every case starts from tabs 1 to 3.
        DeviceController d({factory, ports, clock, settings, poster, view, nullptr});
        for (int i = 0; i < 3; ++i) {
            auto s = std::make_shared<FakeSession>(DeviceKey{L"usb", std::to_wstring(i)});
            s->makeReady(100 + i);
            d.openTab(s->key(), s);
        }
        d.selectTab(d.tabs().at(static_cast<std::size_t>(c.current)).id);
        d.closeTab(d.tabs().at(static_cast<std::size_t>(c.closed)).id);
        EXPECT_EQ(d.tabs().currentId(), c.expected) << c.name;
        EXPECT_EQ(d.tabs().size(), 2u) << c.name;
    }
}

// The newer tab is the one removed and stopped, and the older stays and becomes current. The
// notice names the older tab's connection, with its host for a LAN key.
TEST_F(DeviceControllerTest, TheNewerOfTwoReadyTabsOfOneDeviceMergesIntoTheOlder) {
    struct Case {
        const char* name;
        DeviceKey older;
        std::wstring notice;
    };
    const Case cases[] = {
        {"USB survivor", {L"usb", L"A"}, L"同一设备已在USB打开，这个标签已合并"},
        {"LAN survivor",
         {L"wifi", L"4711@10.0.0.5"},
         L"同一设备已在局域网（10.0.0.5）打开，这个标签已合并"},
    };
    for (const Case& c : cases) {
        DeviceController d({factory, ports, clock, settings, poster, view, nullptr});
        auto older = std::make_shared<FakeSession>(c.older);
        older->makeReady(4711);
        const std::int32_t olderId = d.openTab(c.older, older);
        auto newer = std::make_shared<FakeSession>(DeviceKey{L"usb", L"B"});
        const std::int32_t newerId = d.openTab(newer->key(), newer);
        // Ready only after opening, so the merge happens when the state message for newerId
        // arrives.
        newer->makeReady(4711);
        d.onSessionState(newerId);
        EXPECT_FALSE(d.tabs().find(newerId)) << c.name;
        EXPECT_EQ(d.tabs().currentId(), olderId) << c.name;
        EXPECT_EQ(d.status().notice(), c.notice) << c.name;
        EXPECT_EQ(newer->stopCalls, 1) << c.name;
        EXPECT_EQ(older->stopCalls, 0) << c.name;
    }
}

// Here the newer tab survives because the older one is Failed rather than Ready; the notice names
// the survivor's LAN host.
TEST_F(DeviceControllerTest, AReadyTabReplacesAnotherTabOfItsDeviceThatIsNotReady) {
    FakeSession& offline = openedTab({L"usb", L"A"}, 4711, false);
    offline.stateValue = SessionState::Failed;
    FakeSession& fresh = openedTab({L"wifi", L"4711@10.0.0.5"}, 4711);
    devices.onSessionState(2);
    ASSERT_EQ(devices.tabs().size(), 1u);
    EXPECT_EQ(devices.tabs().at(0).id, 2);
    EXPECT_EQ(devices.tabs().currentId(), 2);
    EXPECT_EQ(devices.status().notice(), L"同一设备已在局域网（10.0.0.5）打开，这个标签已合并");
    EXPECT_EQ(offline.stopCalls, 1);
    EXPECT_EQ(fresh.stopCalls, 0);
}

TEST_F(DeviceControllerTest, StateMessagesForClosedTabsAreIgnored) {
    openedTab({L"usb", L"A"}, 1);
    devices.closeTab(1);
    const int leftPanel = view.leftPanelChanges;
    // A message for a closed tab and one for an id never issued both leave the left panel
    // untouched.
    devices.onSessionState(1);
    devices.onSessionState(77);
    EXPECT_EQ(view.leftPanelChanges, leftPanel);
}

TEST_F(DeviceControllerTest, AnUnpluggedUsbTabGoesOfflineAndRecoversWithItsTriggerSettings) {
    FakeSession& s = identifiedProbe(L"A", L"COM5", 4711);
    devices.toggleConnect();
    DeviceTab& tab = devices.tabs().at(0);
    tab.triggerMode = 1;
    tab.triggerEdge = 2;
    // Unplugged: the link dropped and the port is gone.
    s.stateValue = SessionState::Failed;
    s.open = false;
    ports.unplug(L"A");
    // The tab keeps its row under the probed name, now marked offline.
    devices.onSessionState(1);
    ASSERT_EQ(devices.deviceList().size(), 1u);
    EXPECT_EQ(devices.deviceList()[0].status, L"离线");
    EXPECT_EQ(devices.deviceList()[0].name, L"Scope · ID 4711");
    EXPECT_EQ(s.restartCalls, 0) << "nothing to reopen while the port is gone";
    EXPECT_FALSE(view.topReady);

    // Plugged back in: the same tab restarts its session, once per 2 s at most.
    ports.plug(L"A", L"COM9");
    devices.onTick();
    EXPECT_EQ(s.restartCalls, 1);
    EXPECT_FALSE(tab.triggerPushed);
    // Failed again, so the next ticks would restart it if the 2 s spacing allowed; the tick at +1
    // s does not, the one at +2 s does.
    s.stateValue = SessionState::Failed;
    clock.advance(1s);
    devices.onTick();
    EXPECT_EQ(s.restartCalls, 1);
    clock.advance(1s);
    devices.onTick();
    EXPECT_EQ(s.restartCalls, 2);
    EXPECT_TRUE(devices.probes().probes().empty()) << "the tab holds the instrument";

    s.sent.clear();
    s.makeReady(4711);
    devices.onSessionState(1);
    EXPECT_EQ(devices.tabs().at(0).id, 1);
    // On Ready the tab's saved settings are sent in the order source, edge, mode: edge 2 and mode
    // 1 as set above, and source still 0.
    EXPECT_EQ(s.sent, (std::vector<std::string>{makeSet(DeviceParam::TriggerSource, 0, -1),
                                                makeSet(DeviceParam::TriggerEdge, 2, -1),
                                                makeSet(DeviceParam::TriggerMode, 1, -1)}));
    EXPECT_EQ(devices.deviceList()[0].status, L"USB");
    // The row's detail follows the new port.
    EXPECT_EQ(devices.deviceList()[0].detail, L"COM9");
}

// With triggerMode 2 and the session reporting run 1, the state message leaves both the tab and
// the top bar not running.
TEST_F(DeviceControllerTest, AFiredSingleTriggerLeavesTheTabPaused) {
    FakeSession& s = openedTab({L"usb", L"A"}, 1);
    devices.tabs().at(0).triggerMode = 2;
    s.run = 1;
    devices.onSessionState(1);
    EXPECT_FALSE(devices.tabs().at(0).running);
    EXPECT_FALSE(view.topRunning);
}

TEST_F(DeviceControllerTest, TabTitles) {
    FakeSession& named = openedTab({L"usb", L"A"}, 1);
    FakeSession& unnamed = openedTab({L"usb", L"B"}, 2);
    unnamed.deviceName.clear();
    // A tab whose session reports a name is titled with that name alone.
    EXPECT_EQ(devices.tabTitle(devices.tabs().at(0)), L"Scope");
    ports.plug(L"B", L"COM6");
    devices.refreshDeviceList();
    // Without a session name, the title becomes the placeholder name with the device number 2.
    EXPECT_EQ(devices.tabTitle(devices.tabs().at(1)), L"(未命名) · ID 2");
    unnamed.stateValue = SessionState::Failed;
    ports.unplug(L"B");
    DeviceController fresh({factory, ports, clock, settings, poster, view, nullptr});
    auto s = std::make_shared<FakeSession>(DeviceKey{L"usb", L"C"});
    fresh.openTab(s->key(), s);
    // A fresh session that was never made Ready gets the fallback title with the tab id, 1.
    EXPECT_EQ(fresh.tabTitle(fresh.tabs().at(0)), L"设备 1");
    (void)named;
}

// Notices are shown at 0 s and 5 s. At 14 s the second is still shown; at 15 s, ten seconds after
// it, both the notice and its part of the status text are gone, so the timer restarts with each
// notice.
TEST_F(DeviceControllerTest, NoticesDisappearAfterTenSeconds) {
    devices.showNotice(L"first");
    clock.advance(5s);
    devices.showNotice(L"second");
    clock.advance(9s);
    devices.onTick();
    EXPECT_EQ(devices.status().notice(), L"second");
    EXPECT_NE(devices.status().statusText().find(L" · second"), std::wstring::npos);
    clock.advance(1s);
    devices.onTick();
    EXPECT_EQ(devices.status().notice(), L"");
    EXPECT_EQ(devices.status().statusText().find(L"second"), std::wstring::npos);
}

// Each tick copies the frame counter into framesLastSecond and zeroes it, so counting starts over
// for the next interval.
TEST_F(DeviceControllerTest, TheTickTurnsFrameCountsIntoFramesOfTheLastSecond) {
    openedTab({L"usb", L"A"}, 1);
    devices.tabs().at(0).frameCounter = 17;
    devices.onTick();
    EXPECT_EQ(devices.tabs().at(0).framesLastSecond, 17);
    EXPECT_EQ(devices.tabs().at(0).frameCounter, 0);
    EXPECT_NE(devices.status().statusText().find(L"触发状态: 已触发"), std::wstring::npos);
}

TEST_F(DeviceControllerTest, ShutdownStopsProbesAndTabsAndProbesNothingAfterwards) {
    FakeSession& probe = identifiedProbe(L"A", L"COM5", 4711);
    FakeSession& t1 = openedTab({L"usb", L"X"}, 1);
    FakeSession& t2 = openedTab({L"usb", L"Y"}, 2);
    // Sessions made before shutdown; the count must not grow after it.
    const auto made = factory.calls.size();
    devices.shutdown();
    EXPECT_TRUE(devices.tabs().empty());
    EXPECT_TRUE(devices.probes().probes().empty());
    for (FakeSession* s : {&probe, &t1, &t2}) {
        EXPECT_EQ(s->stopCalls, 1);
        EXPECT_EQ(s->waitCalls, 1);
    }
    // Neither a tick nor a probe state message may create a new session after shutdown.
    devices.onTick();
    devices.onSessionState(-1);
    EXPECT_EQ(factory.calls.size(), made);
    EXPECT_TRUE(devices.probes().probes().empty());
}

// All ten ports are probed by one refresh, and a second refresh lists all ten once they are Ready.
TEST_F(DeviceControllerTest, TenInstrumentsAtOnceAreProbedAndListed) {
    for (int i = 0; i < 10; ++i)
        ports.plug(L"I" + std::to_wstring(i), L"COM" + std::to_wstring(10 + i));
    devices.refreshDeviceList();
    EXPECT_EQ(devices.probes().probes().size(), 10u);
    for (int i = 0; i < 10; ++i)
        factory.latest(L"I" + std::to_wstring(i))->makeReady(1000 + i);
    devices.refreshDeviceList();
    EXPECT_EQ(devices.deviceList().size(), 10u);
}

}  // namespace
}  // namespace zivra
