// Runs on the test's main thread.
#include "shell/PortProbeSet.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::FakeSession;

class PortProbeSetTest : public ::testing::Test {
  protected:
    PortProbeSetTest() {
        // The context callbacks are backed by fixture members: held marks instance IDs taken by
        // tabs, and refuse makes creation fail.
        context.heldByTab = [this](const std::wstring& id) { return held.count(id) != 0; };
        context.readyTabSession = [this](std::int32_t n) -> SessionHandle* {
            // Returns the tab session only when its number matches n.
            return tabSession && tabSession->number == n ? tabSession.get() : nullptr;
        };
        context.notice = [this](const std::wstring& t) { notices.push_back(t); };
        context.create = [this](const UsbPortInfo& port) -> std::shared_ptr<SessionHandle> {
            if (refuse.count(port.instanceId))
                return nullptr;
            auto s = std::make_shared<FakeSession>(port.key);
            // A new probe for the same ID replaces the entry, so session(id) gives the newest one.
            made[port.instanceId] = s;
            return s;
        };
    }

    // Each refresh passes the fake port list and the manual clock's current time.
    void refresh() { probes.refresh(ports.ports, clock.now(), context); }
    FakeSession& session(const std::wstring& id) { return *made.at(id); }

    test::FakePorts ports;
    test::ManualClock clock;
    PortProbeSet probes;
    PortProbeSet::Context context;
    std::set<std::wstring> held;
    std::set<std::wstring> refuse;
    std::shared_ptr<FakeSession> tabSession;
    std::vector<std::wstring> notices;
    std::map<std::wstring, std::shared_ptr<FakeSession>> made;
};

TEST_F(PortProbeSetTest, EveryNewInstrumentGetsAStartedProbe) {
    ports.plug(L"A", L"COM5");
    ports.plug(L"B", L"COM6");
    ports.plug(L"", L"COM7");  // no instance ID: never probed
    held.insert(L"B");         // a tab holds B
    refresh();
    // Only A gets a probe: the port without an ID is skipped and B is held by a tab.
    ASSERT_EQ(probes.probes().size(), 1u);
    EXPECT_EQ(session(L"A").startCalls, 1);
    EXPECT_EQ(probes.find(L"A")->portName, L"COM5");
    refresh();
    EXPECT_EQ(session(L"A").startCalls, 1) << "an existing probe is not started again";
}

TEST_F(PortProbeSetTest, AProbeThatIsNotReadyWithinTwoSecondsFailsSilently) {
    ports.plug(L"A", L"COM5");
    refresh();
    clock.advance(1999ms);
    refresh();
    EXPECT_TRUE(probes.find(L"A"));
    // The limit includes its end: at 1999 ms the probe stays, and at 2000 ms it is stopped, waited
    // on and marked failed.
    clock.advance(1ms);
    refresh();
    EXPECT_FALSE(probes.find(L"A"));
    EXPECT_EQ(probes.failed().count(L"A"), 1u);
    EXPECT_EQ(session(L"A").stopCalls, 1);
    EXPECT_EQ(session(L"A").waitCalls, 1);
    EXPECT_TRUE(notices.empty());
    // Not probed again while it stays plugged in...
    const auto first = made.at(L"A");
    clock.advance(10s);
    refresh();
    EXPECT_EQ(made.at(L"A"), first);
    // ...but again once it was unplugged and came back.
    ports.unplug(L"A");
    // Unplugging clears the failed mark, so plugging in again creates a new session.
    refresh();
    EXPECT_TRUE(probes.failed().empty());
    ports.plug(L"A", L"COM5");
    refresh();
    EXPECT_NE(made.at(L"A"), first);
}

TEST_F(PortProbeSetTest, AFailedProbeWithItsLinkOpenIsDropped) {
    ports.plug(L"A", L"COM5");
    refresh();
    // While its link is still open, a failed probe is dropped and marked failed instead of being
    // restarted.
    session(L"A").stateValue = SessionState::Failed;
    session(L"A").open = true;
    refresh();
    EXPECT_FALSE(probes.find(L"A"));
    EXPECT_EQ(probes.failed().count(L"A"), 1u);
}

TEST_F(PortProbeSetTest, AFailedProbeWithItsLinkClosedIsRestartedEveryTwoSeconds) {
    ports.plug(L"A", L"COM5");
    refresh();
    FakeSession& s = session(L"A");
    s.stateValue = SessionState::Failed;
    // The first restart comes at once; later ones are 2 s apart, so +1 s does nothing and +2 s
    // restarts again.
    refresh();
    EXPECT_EQ(s.restartCalls, 1);
    // Set to Failed again so the next refreshes still see a failing probe.
    s.stateValue = SessionState::Failed;
    clock.advance(1s);
    refresh();
    EXPECT_EQ(s.restartCalls, 1) << "restarted again within 2 s";
    clock.advance(1s);
    refresh();
    EXPECT_EQ(s.restartCalls, 2);
    EXPECT_TRUE(probes.find(L"A")) << "a restarted probe stays";
}

TEST_F(PortProbeSetTest, AProbeThatDeclinesToRestartReportsItsPortBusy) {
    struct Case {
        const wchar_t* port;
        const wchar_t* notice;
    };
    // When the port name is empty, a generic word takes its place in the notice.
    const Case cases[] = {{L"COM5", L"COM5 被占用"}, {L"", L"串口 被占用"}};
    for (const Case& c : cases) {
        // A fresh set per case; times are passed explicitly because the clock is not advanced, and
        // this case's session replaces entry A in made.
        PortProbeSet set;
        notices.clear();
        test::FakePorts p;
        p.plug(L"A", c.port);
        set.refresh(p.ports, clock.now(), context);
        FakeSession& s = session(L"A");
        s.stateValue = SessionState::Failed;
        s.restartAnswer = false;
        // Refreshes at +0, +1 s and +2 s: the first and third attempt a restart, and each declined
        // attempt adds one notice, two in all.
        set.refresh(p.ports, clock.now(), context);
        set.refresh(p.ports, clock.now() + 1s, context);
        set.refresh(p.ports, clock.now() + 2s, context);
        EXPECT_EQ(notices, (std::vector<std::wstring>{c.notice, c.notice})) << c.notice;
    }
}

TEST_F(PortProbeSetTest, OnlyTheOldestUnidentifiedProbeStaysTheOthersAreParked) {
    ports.plug(L"B", L"COM6");
    // B starts 100 ms before A and C, which makes it the oldest.
    refresh();
    clock.advance(100ms);
    ports.plug(L"A", L"COM5");
    ports.plug(L"C", L"COM7");
    refresh();
    for (const wchar_t* id : {L"A", L"B", L"C"})
        session(id).makeReady(0);
    refresh();
    EXPECT_TRUE(probes.find(L"B")) << "the oldest one";
    EXPECT_FALSE(probes.find(L"A"));
    EXPECT_FALSE(probes.find(L"C"));
    EXPECT_EQ(probes.parked(), (std::set<std::wstring>{L"A", L"C"}));

    // Equally old: the smallest instance ID stays.
    PortProbeSet set;
    test::FakePorts p;
    p.plug(L"Z", L"COM8");
    p.plug(L"Y", L"COM9");
    set.refresh(p.ports, clock.now(), context);
    session(L"Z").makeReady(0);
    session(L"Y").makeReady(0);
    set.refresh(p.ports, clock.now(), context);
    EXPECT_TRUE(set.find(L"Y"));
    EXPECT_EQ(set.parked(), (std::set<std::wstring>{L"Z"}));
}

TEST_F(PortProbeSetTest, ParkedInstrumentsAreProbedAgainOnceNoUnidentifiedDeviceRemains) {
    ports.plug(L"A", L"COM5");
    ports.plug(L"B", L"COM6");
    refresh();
    session(L"A").makeReady(0);
    session(L"B").makeReady(0);
    refresh();
    ASSERT_EQ(probes.parked().count(L"B"), 1u);
    // A tab takes A and its session stays unidentified: B stays parked.
    held.insert(L"A");
    // While the tab's session stays unidentified, parked instruments are not probed.
    context.tabUnidentified = true;
    refresh();
    EXPECT_EQ(probes.parked().count(L"B"), 1u);
    EXPECT_FALSE(probes.find(L"B"));
    // A is closed and gone: B gets a new probe.
    held.clear();
    context.tabUnidentified = false;
    ports.unplug(L"A");
    // This refresh only clears the parked set; B's new probe is created on the next one.
    refresh();
    EXPECT_TRUE(probes.parked().empty());
    refresh();
    EXPECT_TRUE(probes.find(L"B"));
}

TEST_F(PortProbeSetTest, UnpluggedOrTakenOverProbesAreStopped) {
    ports.plug(L"A", L"COM5");
    ports.plug(L"B", L"COM6");
    refresh();
    ports.unplug(L"A");
    held.insert(L"B");
    // Probes that are unplugged or held are removed without being marked failed.
    refresh();
    EXPECT_TRUE(probes.probes().empty());
    EXPECT_EQ(session(L"A").stopCalls, 1);
    EXPECT_EQ(session(L"B").stopCalls, 1);
    EXPECT_TRUE(probes.failed().empty()) << "neither failed";
}

TEST_F(PortProbeSetTest, AProbeOfADeviceOpenElsewhereLetsThatTabRunOnce) {
    // Device 4711 is already open in a tab over the network.
    tabSession = std::make_shared<FakeSession>(DeviceKey{L"wifi", L"4711@10.0.0.5"});
    tabSession->makeReady(4711);
    ports.plug(L"A", L"COM5");
    refresh();
    session(L"A").makeReady(4711);
    refresh();
    // Two refreshes with the probe identified as 4711 still send the tab exactly one command.
    refresh();
    EXPECT_EQ(tabSession->sent, (std::vector<std::string>{R"({"C":0,"M":6,"P":10})"}));
}

TEST_F(PortProbeSetTest, ASessionThatCannotBeCreatedIsTriedAgainNextTime) {
    ports.plug(L"A", L"COM5");
    refuse.insert(L"A");
    // A null session leaves no probe and no failed mark, so the next refresh tries again.
    refresh();
    EXPECT_TRUE(probes.probes().empty());
    EXPECT_TRUE(probes.failed().empty());
    refuse.clear();
    refresh();
    EXPECT_TRUE(probes.find(L"A"));
}

TEST_F(PortProbeSetTest, TakeHandsTheSessionOverAndStopAllEmptiesEverything) {
    ports.plug(L"A", L"COM5");
    ports.plug(L"B", L"COM6");
    refresh();
    // take removes the probe without stopping it and hands its session over; stopAll then stops
    // and waits on every remaining probe.
    auto taken = probes.take(L"A");
    EXPECT_EQ(taken.get(), made.at(L"A").get());
    EXPECT_FALSE(probes.find(L"A"));
    EXPECT_EQ(session(L"A").stopCalls, 0);
    probes.stopAll();
    EXPECT_TRUE(probes.probes().empty());
    EXPECT_EQ(session(L"B").stopCalls, 1);
    EXPECT_EQ(session(L"B").waitCalls, 1);
}

}  // namespace
}  // namespace zivra
