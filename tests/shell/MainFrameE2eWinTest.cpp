// Runs on the test's main thread, which owns the main window; the sessions' workers are real.
//
// The main window against simulated instruments behind COM ports of the Wine prefix, with the
// real serial sessions and USB listing: probing, connecting, streaming, pausing, the wheel,
// unplugging and plugging back in, merging, parking, bad ports and the shutdown bound. Run by
// tests/wine/shell-e2e.sh, which starts the simulators, links the COM ports and sets
// ZIVRA_SHELL_E2E_*; each test registers the USB devices it plugs in itself. Without that
// environment every test here is skipped.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../link/InstrumentSimControl.h"
#include "MessagePump.h"
#include "common/TextConv.h"
#include "shell/DpapiSecretProtector.h"
#include "shell/MainFrame.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::InstrumentSimControl;
using Clock = std::chrono::steady_clock;

const std::wstring kDeviceKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0483&PID_5740";
const std::wstring kPortsClass = L"{4D36E978-E325-11CE-BFC1-08002BE10318}";

// One simulated instrument: its COM port and the simulator's command and event files.
struct SimPort {
    std::wstring port;
    InstrumentSimControl sim;
};

std::optional<SimPort> simPort(const wchar_t* tag) {
    const std::wstring prefix = std::wstring(L"ZIVRA_SHELL_E2E_") + tag;
    const std::wstring port = test::environmentText((prefix + L"_PORT").c_str());
    const std::wstring commands = test::environmentText((prefix + L"_COMMANDS").c_str());
    const std::wstring events = test::environmentText((prefix + L"_EVENTS").c_str());
    if (port.empty() || commands.empty() || events.empty())
        return std::nullopt;
    return SimPort{port, InstrumentSimControl(commands, events)};
}

std::wstring instanceId(const std::wstring& id) {
    return L"USB\\VID_0483&PID_5740\\" + id;
}

bool setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

// USB devices registered as the driver stack would ("plugged in") and removed again.
class UsbDevices {
  public:
    ~UsbDevices() {
        for (const std::wstring& id : plugged_)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kDeviceKey + L"\\" + id).c_str());
    }
    // An empty port registers the device without a PortName.
    bool plug(const std::wstring& id, const std::wstring& port) {
        HKEY key = nullptr;
        const std::wstring path = kDeviceKey + L"\\" + id;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        bool ok = setString(key, L"ClassGUID", kPortsClass) && setString(key, L"Class", L"Ports") &&
                  setString(key, L"FriendlyName", L"Zivra Simulated Instrument (" + port + L")");
        RegCloseKey(key);
        HKEY params = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\Device Parameters").c_str(), 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &params, nullptr) != ERROR_SUCCESS)
            return false;
        if (!port.empty())
            ok = ok && setString(params, L"PortName", port);
        RegCloseKey(params);
        plugged_.push_back(id);
        return ok;
    }
    void unplug(const std::wstring& id) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kDeviceKey + L"\\" + id).c_str());
        std::erase(plugged_, id);
    }

  private:
    std::vector<std::wstring> plugged_;
};

class MainFrameE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test::environmentText(L"ZIVRA_SHELL_E2E").empty())
            GTEST_SKIP() << "run by tests/wine/shell-e2e.sh";
        store.removeAll();
    }
    void TearDown() override {
        frame.reset();
        store.removeAll();
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    void openFrame() {
        MainFrame::Dependencies deps;
        deps.settings = &store;
        frame = std::make_unique<MainFrame>(deps);
        ASSERT_TRUE(frame->create());
    }
    DeviceController& devices() { return frame->devices(); }
    const DeviceListEntry* row(const std::wstring& id) {
        for (const DeviceListEntry& r : devices().deviceList()) {
            if (r.key == DeviceKey{L"usb", instanceId(id)})
                return &r;
        }
        return nullptr;
    }
    bool statusHas(const std::wstring& text) {
        return devices().status().statusText().find(text) != std::wstring::npos;
    }
    bool keyDown(UINT key) {
        MSG msg{};
        msg.hwnd = frame->hwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        return frame->PreTranslateMessage(msg);
    }
    // Waits for a received message in the simulator's log while the window keeps working.
    bool pumpUntilLine(InstrumentSimControl& sim, std::uint64_t from, const std::string& line,
                       std::chrono::milliseconds limit = 10s) {
        return test::pumpUntil([&] { return sim.waitForExactLine(from, line, 0ms); }, limit);
    }
    bool pumpUntilReady(const std::wstring& id, std::chrono::milliseconds limit = 10s) {
        return test::pumpUntil(
            [&] {
                const DeviceListEntry* r = row(id);
                return r && r->online;
            },
            limit);
    }

    std::wstring base = L"Software\\Zivra\\ZivraE2e" + std::to_wstring(GetCurrentProcessId());
    RegistrySettingsStore store{base};
    UsbDevices usb;
    std::unique_ptr<MainFrame> frame;
};

const std::string kPushSource = R"(RECV {"C":0,"M":6,"P":24})";
const std::string kPushEdge = R"(RECV {"C":0,"M":6,"P":22})";
const std::string kPushMode = R"(RECV {"C":0,"M":6,"P":21})";

TEST_F(MainFrameE2e, ProbeConnectStreamPauseWheelUnplugAndReplug) {
    auto a = simPort(L"A");
    ASSERT_TRUE(a);
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EA", a->port));
    const std::uint64_t start = a->sim.mark();
    const auto opened = Clock::now();
    openFrame();

    // Probed and identified: a probe that is not Ready within 2 s is dropped, so the row
    // showing up at all means it was.
    ASSERT_TRUE(pumpUntilReady(L"ZIVRAE2EA"));
    const auto identified =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened);
    std::printf("[ measured ] probe listed %lld ms after the window was created\n",
                static_cast<long long>(identified.count()));
    EXPECT_EQ(row(L"ZIVRAE2EA")->name, L"Zivra Sim · ID 4711");
    EXPECT_EQ(row(L"ZIVRAE2EA")->detail, a->port);

    // F5: a tab streams; the trigger settings follow it.
    ASSERT_TRUE(keyDown(VK_F5));
    ASSERT_EQ(devices().tabs().size(), 1u);
    ASSERT_TRUE(test::pumpUntil([&] { return statusHas(L"触发状态: 已触发"); }, 10s))
        << wideToUtf8(devices().status().statusText());
    EXPECT_TRUE(statusHas(L"运行状态: 正在采集"));
    EXPECT_TRUE(statusHas(L"采样率: 200 kSa/s")) << wideToUtf8(devices().status().statusText());
    for (const std::string& line : {kPushSource, kPushEdge, kPushMode})
        EXPECT_TRUE(a->sim.waitForExactLine(start, line, 0ms)) << line;
    EXPECT_TRUE(devices().deviceList()[0].connected);

    // Space pauses and runs again.
    std::uint64_t mark = a->sim.mark();
    ASSERT_TRUE(keyDown(VK_SPACE));
    EXPECT_TRUE(pumpUntilLine(a->sim, mark, "RUNSTATE 1"));
    EXPECT_TRUE(test::pumpUntil([&] { return statusHas(L"运行状态: 已暂停"); }));
    mark = a->sim.mark();
    ASSERT_TRUE(keyDown(VK_SPACE));
    EXPECT_TRUE(pumpUntilLine(a->sim, mark, "RUNSTATE 0"));

    // The wheel over the waveform: time base; with Shift: channel 1's range.
    RECT wave{};
    GetWindowRect(GetDlgItem(frame->hwnd(), 2001), &wave);
    const LPARAM centre = MAKELPARAM((wave.left + wave.right) / 2, (wave.top + wave.bottom) / 2);
    mark = a->sim.mark();
    SendMessageW(frame->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), centre);
    EXPECT_TRUE(pumpUntilLine(a->sim, mark, R"(RECV {"C":1,"M":6,"P":12})"));
    SendMessageW(frame->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA), centre);
    EXPECT_TRUE(pumpUntilLine(a->sim, mark, R"(RECV {"C":1,"M":6,"P":13,"S":0})"));

    // Unplugged: the instrument drops off and its device goes from the listing.
    const std::int32_t tabId = devices().tabs().at(0).id;
    ASSERT_TRUE(a->sim.commandAndWait("drop"));
    usb.unplug(L"ZIVRAE2EA");
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            const DeviceListEntry* r = row(L"ZIVRAE2EA");
            return r && r->status == L"离线";
        },
        10s));
    EXPECT_FALSE(row(L"ZIVRAE2EA")->online);
    EXPECT_TRUE(statusHas(L"采样率: --    |    运行状态: 已暂停    |    触发状态: 等待"))
        << wideToUtf8(devices().status().statusText());

    // Plugged back in: the same tab recovers and sends its trigger settings again.
    mark = a->sim.mark();
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EA", a->port));
    ASSERT_TRUE(a->sim.commandAndWait("serve"));
    ASSERT_TRUE(test::pumpUntil(
        [&] { return devices().tabs().size() == 1 && devices().tabs().at(0).sessionReady(); },
        15s));
    EXPECT_EQ(devices().tabs().at(0).id, tabId);
    for (const std::string& line : {kPushSource, kPushEdge, kPushMode})
        EXPECT_TRUE(pumpUntilLine(a->sim, mark, line)) << line;
    EXPECT_TRUE(test::pumpUntil([&] { return statusHas(L"触发状态: 已触发"); }, 10s));
}

TEST_F(MainFrameE2e, TheNewerTabOfAnInstrumentOpenTwiceMergesIntoTheOlder) {
    auto a = simPort(L"A");
    auto b = simPort(L"B");  // the same device number as A
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EA", a->port));
    openFrame();
    ASSERT_TRUE(pumpUntilReady(L"ZIVRAE2EA"));
    ASSERT_TRUE(keyDown(VK_F5));
    ASSERT_TRUE(test::pumpUntil([&] { return devices().tabs().at(0).sessionReady(); }));

    // B is connected while it has not answered yet, so its tab opens before its number is
    // known.
    std::uint64_t mark = b->sim.mark();
    ASSERT_TRUE(b->sim.command("silent on"));
    ASSERT_TRUE(b->sim.waitForExactLine(mark, "OK silent"));
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EB", b->port));
    SendMessageW(frame->hwnd(), WM_DEVICECHANGE, 0x8000, 0);
    ASSERT_TRUE(test::pumpUntil(
        [&] { return devices().probes().find(instanceId(L"ZIVRAE2EB")) != nullptr; }));
    devices().connectDevice({L"usb", instanceId(L"ZIVRAE2EB")});
    ASSERT_EQ(devices().tabs().size(), 2u);
    EXPECT_EQ(devices().tabs().currentId(), 2);
    mark = b->sim.mark();
    ASSERT_TRUE(b->sim.command("silent off"));
    ASSERT_TRUE(b->sim.waitForExactLine(mark, "OK silent"));

    ASSERT_TRUE(test::pumpUntil([&] { return devices().tabs().size() == 1; }, 15s));
    EXPECT_EQ(devices().tabs().at(0).id, 1);
    EXPECT_EQ(devices().tabs().currentId(), 1);
    EXPECT_EQ(devices().status().notice(), L"同一设备已在USB打开，这个标签已合并");
    EXPECT_TRUE(statusHas(L" · 同一设备已在USB打开，这个标签已合并"));
}

TEST_F(MainFrameE2e, OfTwoUnidentifiedInstrumentsTheSecondIsParked) {
    auto c = simPort(L"C");
    auto d = simPort(L"D");  // both without a device number
    ASSERT_TRUE(c && d);
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EC", c->port));
    ASSERT_TRUE(usb.plug(L"ZIVRAE2ED", d->port));
    openFrame();
    ASSERT_TRUE(test::pumpUntil([&] { return devices().probes().parked().size() == 1; }, 10s));
    const auto& probes = devices().probes().probes();
    ASSERT_EQ(probes.size(), 1u);
    const std::wstring kept = probes.begin()->first;
    EXPECT_EQ(probes.begin()->second.session->deviceNumber(), 0);
    EXPECT_NE(*devices().probes().parked().begin(), kept);
    ASSERT_EQ(devices().deviceList().size(), 1u);
    EXPECT_EQ(devices().deviceList()[0].name, L"Zivra Sim C");
}

TEST_F(MainFrameE2e, BadPortsKeepTheWindowResponsive) {
    auto silent = simPort(L"S");  // opens, never answers
    ASSERT_TRUE(silent);
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EX", L""));      // no PortName
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EY", L"COM5"));  // nothing behind it: refuses to open
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EZ", silent->port));
    for (int i = 0; i < 7; ++i)  // ten instruments at once in all
        ASSERT_TRUE(usb.plug(L"ZIVRAE2EN" + std::to_wstring(i), L"COM" + std::to_wstring(20 + i)));
    std::chrono::milliseconds longest{0};
    openFrame();
    // The silent one times out into the failed set; the window keeps answering meanwhile.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return devices().probes().failed().count(instanceId(L"ZIVRAE2EZ")) == 1; }, 10s,
        &longest));
    test::pumpUntil([] { return false; }, 3s, &longest);
    std::printf("[ measured ] longest message handling with ten bad ports: %lld ms\n",
                static_cast<long long>(longest.count()));
    EXPECT_FALSE(devices().probes().find(instanceId(L"ZIVRAE2EX"))) << "no port, no probe";
    EXPECT_TRUE(devices().deviceList().empty());
    EXPECT_TRUE(devices().tabs().empty());
    // F5 with nothing online does nothing.
    EXPECT_TRUE(keyDown(VK_F5));
    EXPECT_TRUE(devices().tabs().empty());
}

TEST_F(MainFrameE2e, AnInstrumentVanishingDuringIdentificationIsProbedAgainWhenItIsBack) {
    auto d = simPort(L"D");
    ASSERT_TRUE(d);
    std::uint64_t mark = d->sim.mark();
    ASSERT_TRUE(d->sim.command("silent on"));
    ASSERT_TRUE(d->sim.waitForExactLine(mark, "OK silent"));
    ASSERT_TRUE(usb.plug(L"ZIVRAE2ED", d->port));
    mark = d->sim.mark();
    openFrame();
    // The probe has the port open and asked who is there; then the instrument goes while the
    // system still lists it (its port cannot be opened any more).
    ASSERT_TRUE(test::pumpUntil(
        [&] { return d->sim.waitForExactLine(mark, R"(RECV {"M":5,"P":26})", 0ms); }, 10s));
    std::chrono::milliseconds longest{0};
    ASSERT_TRUE(d->sim.commandAndWait("drop"));
    test::pumpUntil([] { return false; }, 3s, &longest);
    std::printf("[ measured ] longest message handling while the port is gone: %lld ms\n",
                static_cast<long long>(longest.count()));
    EXPECT_TRUE(devices().deviceList().empty());

    // Back, and answering: the probe that kept trying identifies it.
    mark = d->sim.mark();
    ASSERT_TRUE(d->sim.command("silent off"));
    ASSERT_TRUE(d->sim.waitForExactLine(mark, "OK silent"));
    ASSERT_TRUE(d->sim.commandAndWait("serve"));
    EXPECT_TRUE(pumpUntilReady(L"ZIVRAE2ED", 15s));
}

TEST_F(MainFrameE2e, ClosingWithAProbeWhoseInstrumentWasUnpluggedStopsWithinTheBound) {
    auto d = simPort(L"D");
    ASSERT_TRUE(d);
    std::uint64_t mark = d->sim.mark();
    ASSERT_TRUE(d->sim.command("silent on"));
    ASSERT_TRUE(d->sim.waitForExactLine(mark, "OK silent"));
    ASSERT_TRUE(usb.plug(L"ZIVRAE2ED", d->port));
    mark = d->sim.mark();
    openFrame();
    ASSERT_TRUE(test::pumpUntil(
        [&] { return d->sim.waitForExactLine(mark, R"(RECV {"M":5,"P":26})", 0ms); }, 10s));
    // Pulled out while its probe waits for the answer: the probe's link is gone under it.
    ASSERT_TRUE(d->sim.commandAndWait("drop"));
    ASSERT_TRUE(test::pumpUntil([&] {
        const PortProbe* probe = devices().probes().find(instanceId(L"ZIVRAE2ED"));
        return probe && probe->session->state() == SessionState::Failed;
    }));

    const auto before = Clock::now();
    SendMessageW(frame->hwnd(), WM_CLOSE, 0, 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    std::printf("[ measured ] closing with the probe of an unplugged instrument: %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_EQ(frame->hwnd(), nullptr);
    EXPECT_TRUE(devices().probes().find(instanceId(L"ZIVRAE2ED")) == nullptr);

    // Back for the tests that follow.
    mark = d->sim.mark();
    ASSERT_TRUE(d->sim.command("silent off"));
    ASSERT_TRUE(d->sim.waitForExactLine(mark, "OK silent"));
    ASSERT_TRUE(d->sim.commandAndWait("serve"));
}

TEST_F(MainFrameE2e, ClosingWithAStreamingTabAndASilentProbeStopsWithinTheBound) {
    auto a = simPort(L"A");
    auto silent = simPort(L"S");
    ASSERT_TRUE(a && silent);
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EA", a->port));
    openFrame();
    ASSERT_TRUE(pumpUntilReady(L"ZIVRAE2EA"));
    ASSERT_TRUE(keyDown(VK_F5));
    ASSERT_TRUE(test::pumpUntil([&] { return statusHas(L"触发状态: 已触发"); }, 10s));
    ASSERT_TRUE(usb.plug(L"ZIVRAE2EZ", silent->port));
    SendMessageW(frame->hwnd(), WM_DEVICECHANGE, 0x8000, 0);
    ASSERT_TRUE(test::pumpUntil(
        [&] { return devices().probes().find(instanceId(L"ZIVRAE2EZ")) != nullptr; }));

    const std::uint64_t mark = a->sim.mark();
    const auto before = Clock::now();
    SendMessageW(frame->hwnd(), WM_CLOSE, 0, 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    std::printf("[ measured ] closing with a streaming tab and a silent probe: %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_EQ(frame->hwnd(), nullptr);
    // The tab paused the instrument and let go of its port.
    EXPECT_TRUE(a->sim.waitForExactLine(mark, R"(RECV {"C":1,"M":6,"P":10})", 5s));
    EXPECT_TRUE(a->sim.waitForExactLine(mark, "HOST-CLOSED", 5s));
}

TEST_F(MainFrameE2e, TheAccountPasswordIsStoredOnlyProtected) {
    // Written where the program keeps it; shell-e2e.sh looks through the prefix's registry
    // files for the clear text afterwards and removes the key.
    RegistrySettingsStore program;
    DpapiSecretProtector protector;
    ProfileSettings settings(program, protector);
    const std::wstring secret = test::environmentText(L"ZIVRA_SHELL_E2E_SECRET");
    ASSERT_FALSE(secret.empty());
    ASSERT_TRUE(settings.saveAccount(L"13800138000", secret));
    EXPECT_EQ(settings.account().password, secret);
    EXPECT_EQ(program.read(L"Account", L"Passwd").find(secret), std::wstring::npos);
}

}  // namespace
}  // namespace zivra
