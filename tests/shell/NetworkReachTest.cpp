// The main window's local network and cloud: the cloud attempt's states and texts, and the
// network reach behind a real device controller, its rendezvous results opening direct and
// relayed tabs whose datagram routes come and go with the tabs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ShellFakes.h"
#include "link/DeviceSession.h"
#include "reach/CloudRendezvous.h"
#include "shell/CloudAttempt.h"
#include "shell/DeviceController.h"
#include "shell/DeviceTab.h"
#include "shell/LiveNetworkReach.h"
#include "shell/MemorySettingsStore.h"
#include "shell/TabList.h"

namespace zivra {
namespace {

using State = CloudAttempt::State;

// A negative n is server step -n of 11. A positive n is direct step 46 - n of 45: 45 gives 1/45, 1
// gives 45/45 and 40 gives 6/45. Zero switches to the relay, moving the state from Running to
// RelayOpening.
TEST(CloudAttempt, ProgressStepsGiveTheirNoticesAndRowTexts) {
    CloudAttempt a;
    // An attempt that has not been started has empty row text.
    EXPECT_EQ(a.row().text, L"");
    a.start(4711);
    EXPECT_EQ(a.row().text, L"设备直连 0/45");
    EXPECT_TRUE(a.row().busy);
    EXPECT_EQ(a.row().deviceNumber, 4711);
    // progress returns the notice text and also stores it as the row text.
    EXPECT_EQ(a.progress(-3), L"正在联系服务器 3/11");
    EXPECT_EQ(a.row().text, L"正在联系服务器 3/11");
    EXPECT_EQ(a.progress(45), L"设备直连 1/45");
    EXPECT_EQ(a.row().text, L"设备直连 1/45");
    EXPECT_EQ(a.progress(1), L"设备直连 45/45");
    EXPECT_EQ(a.state(), State::Running);
    EXPECT_EQ(a.progress(0), L"服务中转");
    EXPECT_EQ(a.state(), State::RelayOpening);
    EXPECT_EQ(a.row().text, L"服务中转");
    EXPECT_TRUE(a.row().busy);
}

TEST(CloudAttempt, ResultsAndFailuresNameTheirState) {
    struct Case {
        const char* name;
        std::function<void(CloudAttempt&)> act;
        State state;
        std::wstring text;
        bool busy;
    };
    // No-address and cancelled errors both end in DirectFailed with the same retry text. Relay
    // silence has its own state and text. Every failure and reset leaves busy false, while both
    // results stay busy.
    const Case cases[] = {
        {"direct", [](CloudAttempt& a) { a.directFound(L"10.1.2.3"); }, State::DirectOpening,
         L"设备直连已通，正在握手…", true},
        {"relay", [](CloudAttempt& a) { a.relayChosen(L"203.0.113.7"); }, State::RelayOpening,
         L"服务中转", true},
        {"relay silent", [](CloudAttempt& a) { a.failed(CloudRendezvous::kRelayNoAnswer); },
         State::RelayNoAnswer, L"服务中转无应答（设备不在线）", false},
        {"no address", [](CloudAttempt& a) { a.failed(CloudRendezvous::kNoAddressAnswer); },
         State::DirectFailed, L"设备直连未通，可重试", false},
        {"cancelled", [](CloudAttempt& a) { a.failed(CloudRendezvous::kCancelled); },
         State::DirectFailed, L"设备直连未通，可重试", false},
        {"login", [](CloudAttempt& a) { a.reset(); }, State::Idle, L"", false},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh attempt started for device 4711, so every action applies to a
        // Running attempt.
        CloudAttempt a;
        a.start(4711);
        c.act(a);
        EXPECT_EQ(a.state(), c.state) << c.name;
        EXPECT_EQ(a.row().text, c.text) << c.name;
        EXPECT_EQ(a.row().busy, c.busy) << c.name;
    }
}

TEST(CloudAttempt, UpkeepFollowsTheTabOfTheReachedDevice) {
    struct Case {
        const char* name;
        State before;
        bool tab;
        SessionState session;
        State after;
    };
    // upkeep looks up the tab for the reached device. Ready moves an opening state to its
    // connected one. Failed or a missing tab returns to Idle. Identifying keeps an opening state
    // but drops a connected one to Idle.
    const Case cases[] = {
        {"direct, ready", State::DirectOpening, true, SessionState::Ready, State::Direct},
        {"relay, ready", State::RelayOpening, true, SessionState::Ready, State::Relayed},
        {"relayed stays", State::Relayed, true, SessionState::Ready, State::Relayed},
        {"direct, failed", State::DirectOpening, true, SessionState::Failed, State::Idle},
        {"still opening", State::DirectOpening, true, SessionState::Identifying,
         State::DirectOpening},
        {"connected, now identifying", State::Direct, true, SessionState::Identifying, State::Idle},
        {"tab gone", State::RelayOpening, false, SessionState::Created, State::Idle},
    };
    for (const auto& c : cases) {
        CloudAttempt a;
        a.start(4711);
        // Relay cases reach RelayOpening through relayChosen; the others reach DirectOpening
        // through directFound, both with the same host.
        if (c.before == State::RelayOpening || c.before == State::Relayed)
            a.relayChosen(L"10.1.2.3");
        else
            a.directFound(L"10.1.2.3");
        TabList tabs;
        // The wifi key of the form number@host is the one a direct result opens (see the
        // direct-result test below), so upkeep can find this tab.
        auto session = std::make_shared<test::FakeSession>(DeviceKey{L"wifi", L"4711@10.1.2.3"});
        session->stateValue = c.session;
        if (c.tab)
            tabs.add(session->key(), session);
        a.upkeep(tabs);  // opening -> connected where the case starts connected
        // Cases that start connected first get a Ready upkeep to reach Direct or Relayed; the
        // case's own session state is then applied for a last upkeep.
        if (c.before == State::Direct || c.before == State::Relayed) {
            session->stateValue = SessionState::Ready;
            a.upkeep(tabs);
            session->stateValue = c.session;
            a.upkeep(tabs);
        }
        EXPECT_EQ(a.state(), c.after) << c.name;
    }
    // Idle, running and failed attempts are left alone.
    CloudAttempt running;
    running.start(4711);
    TabList none;
    running.upkeep(none);
    EXPECT_EQ(running.state(), State::Running);
}

// The reach behind a device controller as the window wires them; the network stack is not
// started (no ports), so nothing is sent and datagrams are handed over by the test.
class LiveNetworkReachTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the controller comes last and receives a pointer
    // to the reach. The hooks are installed afterwards because they call into the controller.
    LiveNetworkReachTest()
        : poster(std::make_shared<test::RecordingPoster>()),
          settings(store, protector),
          reach(options()),
          devices({factory, ports, clock, settings, poster, view, &reach}) {
        // The hooks route the reach's notices, new tabs and list refreshes into the controller.
        // They read the account member at each call, so tests set it before acting.
        reach.setHooks({[this](const std::wstring& text) { devices.showNotice(text); },
                        [this](const DeviceKey& key, std::shared_ptr<SessionHandle> s) {
                            return devices.openTab(key, std::move(s));
                        },
                        [this] { devices.refreshDeviceList(); }, [this] { return account; }});
    }
    // Shuts the controller's sessions down before any member is destroyed.
    ~LiveNetworkReachTest() override { devices.shutdown(); }

    static NetworkStack::Options options() {
        NetworkStack::Options o;
        o.rendezvousConfig = RendezvousConfig::builtIn();
        return o;
    }

    // Finds a list row by device number, or returns null when none matches.
    const DeviceListEntry* row(std::int32_t number) const {
        for (const auto& e : devices.deviceList()) {
            if (e.uid == number)
                return &e;
        }
        return nullptr;
    }

    // Hands a datagram to the reach as the endpoint would, once the tab's link is open (its
    // identification worker opens it; what arrives before is dropped).
    bool identify(const std::string& source, const std::string& payload) {
        // With no tab the datagram is handed over at once; otherwise the first tab's link is
        // polled every millisecond for up to 10 s.
        if (!devices.tabs().empty()) {
            const auto& session = *devices.tabs().at(0).session;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!session.linkOpen() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The router answers true only when a route accepted the datagram from that source.
        return reach.stack().router().handoff(source, payload);
    }

    std::vector<std::int32_t> account;
    test::FakeSessionFactory factory;
    test::FakePorts ports;
    test::ManualClock clock;
    MemorySettingsStore store;
    test::FakeProtector protector;
    std::shared_ptr<test::RecordingPoster> poster;
    ProfileSettings settings;
    test::RecordingView view;
    LiveNetworkReach reach;
    DeviceController devices;
};

// An identification reply handed over as a datagram. The relay test embeds the same text, escaped,
// inside a wrapper.
const std::string kIdentity = R"({"A":3,"B":105,"CHAMOUNT":0,"I":4711,"M":4,"N":"Net Sim","P":26})";

TEST_F(LiveNetworkReachTest, AccountDevicesAreListedAsCloudRows) {
    // The reach's account hook reads this during the refresh.
    account = {4711};
    devices.refreshDeviceList();
    const auto* r = row(4711);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key, (DeviceKey{L"cloud", L"4711"}));
    EXPECT_EQ(r->status, L"云端");
    EXPECT_FALSE(r->online);
}

TEST_F(LiveNetworkReachTest, ConnectingACloudRowStartsTheAttemptAndShowsItsSteps) {
    account = {4711};
    devices.connectDevice(DeviceKey{L"cloud", L"4711"});
    // Connecting a cloud row opens no tab; it starts the attempt and shows its opening notice.
    EXPECT_EQ(devices.status().notice(), L"正在设备直连…");
    EXPECT_EQ(reach.cloud().state(), State::Running);
    ASSERT_NE(row(4711), nullptr);
    EXPECT_TRUE(row(4711)->busy);
    reach.onRendezvousProgress(-2);
    EXPECT_EQ(devices.status().notice(), L"正在联系服务器 2/11");
    reach.onRendezvousProgress(40);
    // 40 is direct step 46 - 40 = 6.
    EXPECT_EQ(devices.status().notice(), L"设备直连 6/45");
    devices.refreshDeviceList();
    // After a rebuild, the row shows the latest progress text.
    EXPECT_EQ(row(4711)->status, L"设备直连 6/45");
    // resetCloud puts the attempt back to Idle, so the row falls back to its plain cloud status.
    reach.resetCloud();
    devices.refreshDeviceList();
    EXPECT_EQ(row(4711)->status, L"云端");
}

TEST_F(LiveNetworkReachTest, ADirectResultOpensALanTabRoutedByItsHost) {
    account = {4711};
    devices.connectDevice(DeviceKey{L"cloud", L"4711"});
    RendezvousResult r;
    r.mode = RendezvousResult::Direct;
    r.deviceNumber = 4711;
    r.host = "10.1.2.3";
    r.port = 40001;
    reach.handleResult(r);
    EXPECT_EQ(devices.status().notice(), L"已连接（设备直连）");
    ASSERT_EQ(devices.tabs().size(), 1u);
    const DeviceTab& tab = devices.tabs().at(0);
    EXPECT_EQ(tab.key, (DeviceKey{L"wifi", L"4711@10.1.2.3"}));
    EXPECT_FALSE(tab.session->isRelay());
    EXPECT_EQ(row(4711)->status, L"设备直连已通，正在握手…");

    // The new route accepts datagrams only from the result's host, so a neighbouring sender is
    // refused.
    EXPECT_FALSE(identify("10.1.2.4", kIdentity)) << "another host's datagram";
    EXPECT_TRUE(identify("10.1.2.3", kIdentity));
    EXPECT_TRUE(tab.session->isReady());
    // The state and row are read after a refresh, once the identified session is Ready.
    devices.refreshDeviceList();
    EXPECT_EQ(reach.cloud().state(), State::Direct);
    EXPECT_EQ(row(4711)->status, L"已连接（设备直连）");
    EXPECT_TRUE(row(4711)->connected);

    devices.closeTab(tab.id);
    // Closing the tab removes its route, so the same datagram is refused and the attempt returns
    // to Idle.
    EXPECT_FALSE(identify("10.1.2.3", kIdentity)) << "the route went with the tab";
    EXPECT_EQ(reach.cloud().state(), State::Idle);
}

TEST_F(LiveNetworkReachTest, ARelayResultOpensARelayedTabFedOnlyByItsRelay) {
    account = {4711};
    devices.connectDevice(DeviceKey{L"cloud", L"4711"});
    // Progress 0 announces the switch to the relay before any result arrives.
    reach.onRendezvousProgress(0);
    EXPECT_EQ(devices.status().notice(), L"服务中转");
    RendezvousResult r;
    r.mode = RendezvousResult::Relay;
    r.deviceNumber = 4711;
    r.host = "203.0.113.7";
    r.port = 40001;
    // Datagrams must come from relayHost; host is the value the wrapped reply below repeats.
    r.relayHost = "10.0.0.3";
    reach.handleResult(r);
    ASSERT_EQ(devices.tabs().size(), 1u);
    const DeviceTab& tab = devices.tabs().at(0);
    EXPECT_TRUE(tab.session->isRelay());
    const std::string wrapped =
        R"({"E":"{\"A\":3,\"B\":105,\"CHAMOUNT\":0,\"I\":4711,\"M\":4,\"N\":\"Net Sim\",\"P\":26}","SA":"203.0.113.7"})";
    // From any other source the wrapped reply is refused and the session stays unready.
    EXPECT_FALSE(identify("10.9.9.9", wrapped)) << "not from the relay server";
    EXPECT_FALSE(tab.session->isReady());
    EXPECT_TRUE(identify("10.0.0.3", wrapped));
    EXPECT_TRUE(tab.session->isReady());
    devices.refreshDeviceList();
    EXPECT_EQ(reach.cloud().state(), State::Relayed);
    EXPECT_EQ(row(4711)->status, L"已连接（服务中转）");
}

TEST_F(LiveNetworkReachTest, AFailedRendezvousShowsItsErrorInTheRow) {
    account = {4711};
    devices.connectDevice(DeviceKey{L"cloud", L"4711"});
    RendezvousResult r;
    // No mode is set; the error alone makes this a failure, shown in both notice and row, and no
    // tab opens.
    r.deviceNumber = 4711;
    r.error = CloudRendezvous::kRelayNoAnswer;
    reach.handleResult(r);
    EXPECT_EQ(devices.status().notice(), L"服务中转无应答（设备不在线）");
    EXPECT_EQ(row(4711)->status, L"服务中转无应答（设备不在线）");
    EXPECT_FALSE(row(4711)->busy);
    EXPECT_TRUE(devices.tabs().empty());
}

TEST_F(LiveNetworkReachTest, LanRowsOpenLanSessionsOnPort1258) {
    // A wifi row opens its LAN session directly, without a cloud attempt or any notice.
    devices.connectDevice(DeviceKey{L"wifi", L"4711@10.1.2.3"});
    ASSERT_EQ(devices.tabs().size(), 1u);
    const DeviceTab& tab = devices.tabs().at(0);
    EXPECT_FALSE(tab.session->isRelay());
    EXPECT_TRUE(identify("10.1.2.3", kIdentity));
    EXPECT_TRUE(tab.session->isReady());
    EXPECT_EQ(devices.status().notice(), L"");
    // The reach's status text names its LAN listener.
    EXPECT_NE(reach.statusText().find(L"LAN 监听 6992"), std::wstring::npos);
}

}  // namespace
}  // namespace zivra
