// End-to-end tests of the Windows serial link and the USB port listing against simulated
// instruments on pseudo-terminals, through Wine's serial driver and SetupAPI. Run by
// tests/wine/serial-e2e.sh, which starts the simulators, maps COM7 and COM9 to them, registers
// the USB device and sets ZIVRA_E2E_*; without that environment every test here is skipped.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentSimControl.h"
#include "SlowOpenCheck.h"
#include "Waiter.h"
#include "common/TextConv.h"
#include "engine/Scales.h"
#include "link/DeviceSession.h"
#include "link/MessageCodec.h"
#include "link/SerialSessionFactory.h"
#include "link/SerialTransport.h"
#include "reach/UsbPorts.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::InstrumentSimControl;
using test::Waiter;

struct E2eEnvironment {
    std::wstring instance;      // registered with PortName = port
    std::wstring friendlyName;  // its FriendlyName
    std::wstring port;          // COM7 -> simulator A
    std::wstring altPort;       // COM9 -> simulator B
    std::wstring stalePort;     // a COM name that does not reach simulator A
    std::wstring busyPort;      // COM8 -> a terminal another program holds exclusively
    InstrumentSimControl sim;
    InstrumentSimControl altSim;
};

std::optional<E2eEnvironment> e2eEnvironment() {
    E2eEnvironment env;
    env.instance = test::environmentText(L"ZIVRA_E2E_INSTANCE");
    env.friendlyName = test::environmentText(L"ZIVRA_E2E_FRIENDLY_NAME");
    env.port = test::environmentText(L"ZIVRA_E2E_PORT");
    env.altPort = test::environmentText(L"ZIVRA_E2E_ALT_PORT");
    env.stalePort = test::environmentText(L"ZIVRA_E2E_STALE_PORT");
    env.busyPort = test::environmentText(L"ZIVRA_E2E_BUSY_PORT");
    const std::wstring simCommands = test::environmentText(L"ZIVRA_E2E_SIM_COMMANDS");
    const std::wstring simEvents = test::environmentText(L"ZIVRA_E2E_SIM_EVENTS");
    const std::wstring altCommands = test::environmentText(L"ZIVRA_E2E_ALT_SIM_COMMANDS");
    const std::wstring altEvents = test::environmentText(L"ZIVRA_E2E_ALT_SIM_EVENTS");
    for (const std::wstring* v : std::initializer_list<const std::wstring*>{
             &env.instance, &env.friendlyName, &env.port, &env.altPort, &env.stalePort,
             &simCommands, &simEvents, &altCommands, &altEvents}) {
        if (v->empty())
            return std::nullopt;
    }
    env.sim = InstrumentSimControl(simCommands, simEvents);
    env.altSim = InstrumentSimControl(altCommands, altEvents);
    return env;
}

// Every serial port handle of this process, found by asking each handle value for its line
// settings. Lets the tests read back what the transport configured and see that close
// released the port; only the transport under test has a port open meanwhile.
std::vector<HANDLE> openCommHandles() {
    std::vector<HANDLE> found;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        const HANDLE h = reinterpret_cast<HANDLE>(value);
        if (GetFileType(h) != FILE_TYPE_CHAR)
            continue;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (GetCommState(h, &dcb))
            found.push_back(h);
    }
    return found;
}

// Sets the instance's registry PortName for the test's lifetime, as if the instrument had been
// plugged into another USB socket, and puts the old value back afterwards.
class PortNameOverride {
  public:
    PortNameOverride(const std::wstring& instance, const std::wstring& port) {
        const std::wstring path =
            L"SYSTEM\\CurrentControlSet\\Enum\\" + instance + L"\\Device Parameters";
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        wchar_t old[256] = {};
        DWORD size = sizeof old - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(key_, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(old),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            old_ = old;
        }
        ok_ = set(port);
    }
    ~PortNameOverride() {
        if (key_ == nullptr)
            return;
        if (old_)
            set(*old_);
        RegCloseKey(key_);
    }
    PortNameOverride(const PortNameOverride&) = delete;
    PortNameOverride& operator=(const PortNameOverride&) = delete;

    bool ok() const { return ok_; }

  private:
    bool set(const std::wstring& port) {
        return RegSetValueExW(
                   key_, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                   static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
    std::optional<std::wstring> old_;
    bool ok_ = false;
};

// Link-state reports of one transport.
struct StateLog {
    Waiter waiter;
    std::vector<bool> states;

    void install(SerialTransport& t) {
        t.setOnState([this](bool up) { waiter.update([&] { states.push_back(up); }); });
    }
    std::vector<bool> snapshot() {
        return waiter.read<std::vector<bool>>([&] { return states; });
    }
};

// A message the simulator will frame and echo as "RECV <text>": a flat JSON object.
std::string probeMessage(const std::string& tag, std::size_t padding = 0) {
    return R"({"Z":")" + tag + std::string(padding, 'x') + R"("})";
}

class SerialE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        auto env = e2eEnvironment();
        if (!env)
            GTEST_SKIP() << "needs the simulated instruments of tests/wine/serial-e2e.sh";
        env_ = std::move(*env);
        key_ = DeviceKey{L"usb", env_.instance};
    }

    // Sends text and waits until simulator `sim` reports having received exactly it.
    static bool sendAndSeeEcho(SerialTransport& t, InstrumentSimControl& sim,
                               const std::string& text) {
        const std::uint64_t from = sim.mark();
        return t.send(text) && sim.waitForExactLine(from, "RECV " + text);
    }

    E2eEnvironment env_;
    DeviceKey key_;
};

using SerialE2eUsb = SerialE2e;
using SerialE2eTransport = SerialE2e;
using SerialE2eSession = SerialE2e;

// ---- USB listing -------------------------------------------------------------------------

TEST_F(SerialE2eUsb, ListsTheRegisteredInstrument) {
    const auto ports = enumerateUsbPorts();
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const UsbPortInfo& p) {
        return p.instanceId == env_.instance;
    });
    ASSERT_NE(it, ports.end()) << "instance " << wideToUtf8(env_.instance) << " not listed";
    EXPECT_EQ(it->key, key_);
    EXPECT_EQ(it->portName, env_.port);
    EXPECT_EQ(it->friendlyName, env_.friendlyName);
    EXPECT_TRUE(it->present);
    EXPECT_EQ(portForInstance(env_.instance), env_.port);
}

// ---- SerialTransport ---------------------------------------------------------------------

TEST_F(SerialE2eTransport, OpensThroughTheInstanceLookupDespiteAStaleName) {
    SerialTransport t(env_.stalePort);
    StateLog log;
    log.install(t);
    ASSERT_TRUE(t.open(key_)) << "stored name " << wideToUtf8(env_.stalePort) << ", registry says "
                              << wideToUtf8(env_.port);
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(log.snapshot(), std::vector<bool>{true});
    EXPECT_TRUE(sendAndSeeEcho(t, env_.sim, probeMessage("stale-name")));

    // Opening an open transport changes nothing.
    EXPECT_TRUE(t.open(key_));
    EXPECT_EQ(log.snapshot(), std::vector<bool>{true});

    t.close();
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(log.snapshot(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(openCommHandles().empty()) << "close left a port handle open";
}

TEST_F(SerialE2eTransport, NextOpenFollowsThePortToItsNewNumber) {
    SerialTransport t(env_.stalePort);
    ASSERT_TRUE(t.open(key_));
    ASSERT_TRUE(sendAndSeeEcho(t, env_.sim, probeMessage("before-move")));
    t.close();

    {
        PortNameOverride moved(env_.instance, env_.altPort);
        ASSERT_TRUE(moved.ok());
        ASSERT_EQ(portForInstance(env_.instance), env_.altPort);

        const std::uint64_t fromA = env_.sim.mark();
        ASSERT_TRUE(t.open(key_));
        const std::string text = probeMessage("after-move");
        EXPECT_TRUE(sendAndSeeEcho(t, env_.altSim, text)) << "the reopened port is not COM9";
        t.close();
        EXPECT_FALSE(env_.sim.waitForExactLine(fromA, "RECV " + text, 300ms))
            << "simulator A received what was meant for the moved port";
    }

    // Registry back to the first port: the same transport follows again.
    ASSERT_TRUE(t.open(key_));
    EXPECT_TRUE(sendAndSeeEcho(t, env_.sim, probeMessage("moved-back")));
}

TEST_F(SerialE2eTransport, FallsBackToTheStoredNameWhenTheLookupFindsNothing) {
    SerialTransport t(env_.altPort);
    ASSERT_TRUE(t.open(DeviceKey{L"usb", L"USB\\VID_0483&PID_5740\\NOT-PLUGGED-IN"}));
    EXPECT_TRUE(sendAndSeeEcho(t, env_.altSim, probeMessage("fallback")));
}

// Whether the platform refuses a second exclusive open of the port, as Windows' serial drivers
// do. Wine checks sharing only for regular files and directories, so it opens a terminal twice.
bool platformRefusesSecondOpen(const std::wstring& port) {
    const std::wstring path = L"\\\\.\\" + port;
    const HANDLE first = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (first == INVALID_HANDLE_VALUE)
        return false;
    const HANDLE second = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    const bool refused = second == INVALID_HANDLE_VALUE;
    if (!refused)
        CloseHandle(second);
    CloseHandle(first);
    return refused;
}

TEST_F(SerialE2eTransport, ASecondOpenOfTheSamePortIsRefused) {
    if (!platformRefusesSecondOpen(env_.port)) {
        GTEST_SKIP() << "this platform opens a serial port twice (Wine has no sharing check for "
                        "terminals); APortHeldByAnotherProgramIsRefused covers the refusal";
    }
    SerialTransport first(env_.stalePort);
    ASSERT_TRUE(first.open(key_));

    SerialTransport second(env_.port);
    StateLog log;
    log.install(second);
    EXPECT_FALSE(second.open(key_));
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(log.snapshot().empty()) << "a refused open reported a link state";
    EXPECT_EQ(openCommHandles().size(), 1u);

    EXPECT_TRUE(sendAndSeeEcho(first, env_.sim, probeMessage("first-still-works")));
}

TEST_F(SerialE2eTransport, ACloseDuringASlowOpenWaitsForItAndClosesWhatItOpened) {
    SerialTransport t(env_.stalePort);
    test::checkCloseDuringSlowOpen(t, key_, [] { return openCommHandles().empty(); });
    // The port works for the next opener.
    SerialTransport next(env_.stalePort);
    ASSERT_TRUE(next.open(key_));
    EXPECT_TRUE(sendAndSeeEcho(next, env_.sim, probeMessage("after-slow-open")));
}

// The busy port is a terminal that another (Linux) program holds in exclusive mode, so the
// open itself is refused, as Windows refuses a port that another program has open.
TEST_F(SerialE2eTransport, APortHeldByAnotherProgramIsRefused) {
    SerialTransport t(env_.busyPort);
    StateLog log;
    log.install(t);
    EXPECT_FALSE(t.open(DeviceKey{L"usb", L"USB\\VID_0483&PID_5740\\NOT-PLUGGED-IN"}));
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.send(probeMessage("busy")));
    EXPECT_TRUE(log.snapshot().empty()) << "a refused open reported a link state";
    EXPECT_TRUE(openCommHandles().empty()) << "a refused open left a handle behind";
}

// Read time-outs with nothing to read are the normal state of a quiet line, not errors.
TEST_F(SerialE2eTransport, AQuietInstrumentKeepsTheLinkUp) {
    SerialTransport t(env_.stalePort);
    StateLog log;
    log.install(t);
    Waiter received;
    std::size_t bytes = 0;
    t.setOnReceive([&](const char*, std::size_t n) { received.update([&] { bytes += n; }); });
    t.setReadTimeout(20);
    ASSERT_TRUE(t.open(key_));
    // Many read time-outs in a row; the simulator sends nothing unless asked.
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(log.snapshot(), std::vector<bool>{true});
    EXPECT_EQ(received.read<std::size_t>([&] { return bytes; }), 0u);

    ASSERT_TRUE(env_.sim.waitForHostAttached());
    ASSERT_TRUE(t.send(makeQuery(DeviceParam::Identity, -1)));
    EXPECT_TRUE(received.waitFor([&] { return bytes > 0; }, 10s)) << "nothing read after the wait";
}

TEST_F(SerialE2eTransport, SendWritesExactlyTheText) {
    SerialTransport t(env_.stalePort);
    ASSERT_TRUE(t.open(key_));
    EXPECT_FALSE(t.send(""));
    const std::string texts[] = {
        makeQuery(DeviceParam::Identity, -1), makeSet(DeviceParam::RecordLength, 600, -1),
        probeMessage("long-", 6000),  // more than one driver-sized chunk
    };
    for (const std::string& text : texts)
        EXPECT_TRUE(sendAndSeeEcho(t, env_.sim, text)) << "text of " << text.size() << " bytes";
}

TEST_F(SerialE2eTransport, AppliesLineSettingsAndReadTimeouts) {
    SerialTransport t(env_.stalePort);
    ASSERT_TRUE(t.open(key_));
    const auto handles = openCommHandles();
    ASSERT_EQ(handles.size(), 1u);
    const HANDLE port = handles.front();

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb)) << GetLastError();
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    // The driver derives the DTR and RTS controls it reports from the modem lines; a line
    // without them (Wine on a pseudo-terminal) reports both as enabled whatever was set.
    DWORD modemStatus = 0;
    if (GetCommModemStatus(port, &modemStatus)) {
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    } else {
        std::cout << "[   NOTE   ] this port has no modem lines; DTR/RTS control not readable\n";
    }

    const auto expectTimeouts = [&](DWORD readConstant, const char* when) {
        COMMTIMEOUTS c{};
        ASSERT_TRUE(GetCommTimeouts(port, &c)) << when;
        EXPECT_EQ(c.ReadIntervalTimeout, 1u) << when;
        EXPECT_EQ(c.ReadTotalTimeoutMultiplier, 0u) << when;
        EXPECT_EQ(c.ReadTotalTimeoutConstant, readConstant) << when;
        EXPECT_EQ(c.WriteTotalTimeoutMultiplier, 0u) << when;
        EXPECT_EQ(c.WriteTotalTimeoutConstant, 1000u) << when;
    };
    expectTimeouts(SerialTransport::kDefaultReadWaitMs, "after open");
    t.setReadTimeout(40);
    expectTimeouts(40, "after setReadTimeout(40)");
    t.setReadTimeout(0);
    expectTimeouts(40, "after setReadTimeout(0)");

    // The link still works with the shorter wait, and a later opening keeps it.
    EXPECT_TRUE(sendAndSeeEcho(t, env_.sim, probeMessage("short-wait")));
    t.close();
    ASSERT_TRUE(t.open(key_));
    const auto reopened = openCommHandles();
    ASSERT_EQ(reopened.size(), 1u);
    COMMTIMEOUTS c{};
    ASSERT_TRUE(GetCommTimeouts(reopened.front(), &c));
    EXPECT_EQ(c.ReadTotalTimeoutConstant, 40u);
}

TEST_F(SerialE2eTransport, DeliversWhatTheInstrumentSends) {
    SerialTransport t(env_.stalePort);
    Waiter waiter;
    std::string received;
    t.setOnReceive([&](const char* data, std::size_t size) {
        waiter.update([&] { received.append(data, size); });
    });
    ASSERT_TRUE(t.open(key_));
    ASSERT_TRUE(env_.sim.waitForHostAttached());
    ASSERT_TRUE(t.send(makeQuery(DeviceParam::Identity, -1)));
    const bool answered =
        waiter.waitFor([&] { return received.find('}') != std::string::npos; }, 10s);
    ASSERT_TRUE(answered) << "no answer to the identity query";
    const std::string text = waiter.read<std::string>([&] { return received; });
    const auto identity = parseIdentity(text.substr(0, text.find('}') + 1));
    ASSERT_TRUE(identity.has_value()) << text;
    EXPECT_EQ(identity->deviceNumber, 4711);
}

TEST_F(SerialE2eTransport, ReportsTheLinkDownWhenTheInstrumentDisappears) {
    SerialTransport t(env_.stalePort);
    StateLog log;
    log.install(t);
    ASSERT_TRUE(t.open(key_));
    ASSERT_TRUE(env_.sim.commandAndWait("drop"));
    EXPECT_TRUE(log.waiter.waitFor([&] { return log.states.size() >= 2; }, 10s))
        << "the reader did not notice the instrument going away";
    EXPECT_EQ(log.snapshot(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.send(probeMessage("after-drop")));
    EXPECT_TRUE(openCommHandles().empty()) << "the reader's error end left the port open";

    // Plugged in again: the same transport opens the new port.
    ASSERT_TRUE(env_.sim.commandAndWait("serve"));
    ASSERT_TRUE(t.open(key_));
    EXPECT_TRUE(sendAndSeeEcho(t, env_.sim, probeMessage("after-serve")));
}

// The last reference to the transport drops inside its own receive callback, so the destructor
// and its close run on the reader thread: it must neither join itself nor touch the freed
// object afterwards.
TEST_F(SerialE2eTransport, DestroyedFromInsideItsReceiveCallback) {
    struct Holder {
        std::mutex mutex;
        std::shared_ptr<SerialTransport> transport;
    };
    auto holder = std::make_shared<Holder>();
    Waiter waiter;
    bool destroyed = false;
    bool destroyedInCallback = false;

    auto t = std::make_shared<SerialTransport>(env_.stalePort);
    t->setOnReceive([holder, &waiter, &destroyed, &destroyedInCallback](const char*, std::size_t) {
        std::shared_ptr<SerialTransport> last;
        {
            std::lock_guard<std::mutex> lock(holder->mutex);
            last = std::move(holder->transport);
        }
        if (!last)
            return;
        const bool onlyReference = last.use_count() == 1;
        last.reset();
        waiter.update([&] {
            destroyed = true;
            destroyedInCallback = onlyReference;
        });
    });
    ASSERT_TRUE(t->open(key_));
    {
        std::lock_guard<std::mutex> lock(holder->mutex);
        holder->transport = std::move(t);
    }
    ASSERT_TRUE(env_.sim.waitForHostAttached());
    ASSERT_TRUE(env_.sim.commandAndWait("garbage"));
    ASSERT_TRUE(waiter.waitFor([&] { return destroyed; }, 10s));
    EXPECT_TRUE(waiter.read<bool>([&] { return destroyedInCallback; }));

    // The port was really closed: a new transport gets it.
    SerialTransport again(env_.stalePort);
    EXPECT_TRUE(again.open(key_));
    EXPECT_TRUE(sendAndSeeEcho(again, env_.sim, probeMessage("after-self-close")));
}

// ---- DeviceSession over the serial link --------------------------------------------------

struct SessionLog {
    Waiter waiter;
    std::vector<SessionState> states;
    std::int64_t frames = 0;

    void install(DeviceSession& s) {
        s.setOnStateChanged([this](DeviceSession& session) {
            const SessionState state = session.state();
            waiter.update([&] { states.push_back(state); });
        });
        s.setOnData([this](DeviceSession& session) {
            const std::int64_t n = session.statistics().frames;
            waiter.update([&] { frames = std::max(frames, n); });
        });
    }
    bool waitForState(SessionState state, std::chrono::milliseconds timeout) {
        return waiter.waitFor([&] { return !states.empty() && states.back() == state; }, timeout);
    }
    bool waitForFrames(std::int64_t n, std::chrono::milliseconds timeout) {
        return waiter.waitFor([&] { return frames >= n; }, timeout);
    }
    std::int64_t frameCount() {
        return waiter.read<std::int64_t>([&] { return frames; });
    }
};

struct Levels {
    std::int32_t minMv = 0;
    std::int32_t maxMv = 0;
    double meanMv = 0;
    double highFraction = 0;  // share of samples in the upper half
    std::size_t distinct = 0;
};

Levels levelsOf(const ChannelModel& channel) {
    Levels l;
    std::vector<std::int32_t> mv;
    const std::int32_t mvPerDiv = rangeMvPerDiv(channel.rangeIndex);
    for (const std::int16_t s : channel.samples)
        mv.push_back(rawToMillivolts(s, mvPerDiv));
    if (mv.empty())
        return l;
    l.minMv = *std::min_element(mv.begin(), mv.end());
    l.maxMv = *std::max_element(mv.begin(), mv.end());
    double sum = 0;
    std::size_t high = 0;
    for (const std::int32_t v : mv) {
        sum += v;
        if (v > (l.minMv + l.maxMv) / 2)
            ++high;
    }
    l.meanMv = sum / static_cast<double>(mv.size());
    l.highFraction = static_cast<double>(high) / static_cast<double>(mv.size());
    std::sort(mv.begin(), mv.end());
    l.distinct = static_cast<std::size_t>(std::unique(mv.begin(), mv.end()) - mv.begin());
    return l;
}

TEST_F(SerialE2eSession, IdentifiesStreamsAndComesBackAfterADrop) {
    const std::uint64_t from = env_.sim.mark();
    auto made = SerialSessionFactory::create(key_, env_.stalePort);
    ASSERT_TRUE(made.session && made.transport);
    const std::shared_ptr<DeviceSession> session = made.session;
    made = {};
    SessionLog log;
    log.install(*session);

    session->startIdentify();
    session->requestStartup();
    ASSERT_TRUE(log.waitForState(SessionState::Ready, 15s));
    EXPECT_EQ(session->deviceNumber(), 4711);
    EXPECT_EQ(session->boardType(), 3);
    EXPECT_EQ(session->firmwareVersion(), 105);
    EXPECT_EQ(session->name(), L"Zivra Sim");

    // The bursts arrived at the instrument as the messages themselves.
    for (const std::string& text :
         {makeQuery(DeviceParam::Identity, -1), makeSet(DeviceParam::RecordLength, 600, -1),
          makeSet(DeviceParam::RunState, 0, -1), makeQuery(DeviceParam::ChannelCalibration, 0),
          makeQuery(DeviceParam::ChannelCalibration, 1),
          makeQuery(DeviceParam::SampleInterval, -1)}) {
        EXPECT_TRUE(env_.sim.waitForExactLine(from, "RECV " + text)) << text;
    }

    ASSERT_TRUE(log.waitForFrames(5, 20s)) << "frames: " << log.frameCount();
    const auto channels = session->channelSnapshot();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].name, L"CH1");
    EXPECT_EQ(channels[1].name, L"CH2");
    for (const ChannelModel& c : channels) {
        EXPECT_EQ(c.rangeIndex, 6) << "1 V/div";
        EXPECT_EQ(c.samples.size(), 600u);
    }
    // Simulator defaults: 2 V peak, 5 mV per code. CH1 a sine around 0 V, CH2 a 30 % square.
    const Levels sine = levelsOf(channels[0]);
    EXPECT_NEAR(sine.maxMv, 2000, 60);
    EXPECT_NEAR(sine.minMv, -2000, 60);
    EXPECT_NEAR(sine.meanMv, 0, 150);
    EXPECT_GT(sine.distinct, 20u) << "not a sine";
    const Levels square = levelsOf(channels[1]);
    EXPECT_NEAR(square.maxMv, 2000, 60);
    EXPECT_NEAR(square.minMv, -2000, 60);
    EXPECT_LE(square.distinct, 4u) << "not a square";
    EXPECT_NEAR(square.highFraction, 0.30, 0.05);

    // Unplugged: the reader's error reaches the session.
    ASSERT_TRUE(env_.sim.commandAndWait("drop"));
    EXPECT_TRUE(log.waitForState(SessionState::Failed, 10s));

    // Plugged in again and re-identified: streaming resumes.
    ASSERT_TRUE(env_.sim.commandAndWait("serve"));
    const std::int64_t before = log.frameCount();
    ASSERT_TRUE(session->restartIdentify());
    ASSERT_TRUE(log.waitForState(SessionState::Ready, 15s));
    EXPECT_TRUE(log.waitForFrames(before + 3, 20s));

    session->stop();
    EXPECT_TRUE(session->waitStopped(5000));
    EXPECT_TRUE(openCommHandles().empty()) << "the stopped session left its port open";
}

}  // namespace
}  // namespace zivra
