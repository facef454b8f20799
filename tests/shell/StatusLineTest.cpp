// Runs on the test's main thread.
#include "shell/StatusLine.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using test::FakeSession;

// This separator joins every part of the status line.
const std::wstring kBar = L"    |    ";

// Builds the expected state part: sample rate, run state and trigger state, in that order.
std::wstring stateText(const std::wstring& rate, const wchar_t* run, const wchar_t* trig) {
    return L"采样率: " + rate + kBar + L"运行状态: " + run + kBar + L"触发状态: " + trig;
}

TEST(StatusLineTest, StateTextOfTheCurrentDevice) {
    struct Case {
        const char* name;
        bool exists;
        SessionState state;
        bool running;
        int frames;
        double interval;
        std::wstring expected;
    };
    // The rate is "--" with no device, with a device that is not Ready, or with a zero interval.
    // Otherwise it is the reciprocal of the interval, so 5 µs gives 200 kSa/s. Running and
    // triggered appear only for a Ready device that is running, and triggered also needs frames in
    // the last second.
    const Case cases[] = {
        {"no device", false, SessionState::Ready, true, 5, 5.0,
         stateText(L"--", L"已暂停", L"等待")},
        {"identifying", true, SessionState::Identifying, true, 5, 5.0,
         stateText(L"--", L"已暂停", L"等待")},
        {"ready and paused", true, SessionState::Ready, false, 5, 5.0,
         stateText(L"200 kSa/s", L"已暂停", L"等待")},
        {"running, no frames", true, SessionState::Ready, true, 0, 5.0,
         stateText(L"200 kSa/s", L"正在采集", L"等待")},
        {"running with frames", true, SessionState::Ready, true, 3, 5.0,
         stateText(L"200 kSa/s", L"正在采集", L"已触发")},
        {"no interval", true, SessionState::Ready, true, 3, 0.0,
         stateText(L"--", L"正在采集", L"已触发")},
    };
    for (const Case& c : cases) {
        FakeSession s({L"usb", L"A"});
        s.stateValue = c.state;
        s.intervalUs = c.interval;
        StatusLine::Inputs in;
        in.current = c.exists ? &s : nullptr;
        in.running = c.running;
        in.framesLastSecond = c.frames;
        in.lanStatus = L"LAN 监听 6992 · 本机 10.0.0.2";
        // The second argument is the notice, empty here. The LAN text always leads, followed by
        // the separator.
        EXPECT_EQ(StatusLine::composeStatus(in, L""),
                  L"LAN 监听 6992 · 本机 10.0.0.2" + kBar + c.expected)
            << c.name;
    }
}

// The second setNotice restarts the ten-second window at t0+3s. At t0+12s the text has not
// changed, so update reports no status change. At t0+13s the notice expires and the status change
// is reported.
TEST(StatusLineTest, ANoticeStandsAfterTheLanTextForTenSecondsFromItsLastSetting) {
    StatusLine line;
    StatusLine::Inputs in;
    in.lanStatus = L"LAN";
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    line.setNotice(L"one", t0);
    line.setNotice(L"two", t0 + 3s);
    EXPECT_TRUE(line.update(in, t0 + 3s).status);
    // A live notice is joined to the LAN text with " · ".
    EXPECT_EQ(line.statusText(), L"LAN · two" + kBar + stateText(L"--", L"已暂停", L"等待"));
    EXPECT_FALSE(line.update(in, t0 + 12s).status) << "same text, no repaint";
    EXPECT_EQ(line.notice(), L"two");
    EXPECT_TRUE(line.update(in, t0 + 13s).status);
    EXPECT_EQ(line.notice(), L"");
    EXPECT_EQ(line.statusText(), L"LAN" + kBar + stateText(L"--", L"已暂停", L"等待"));
}

TEST(StatusLineTest, DiagnosticsOfTheCurrentDeviceProbesAndNetworkTabs) {
    FakeSession current({L"usb", L"A"});
    current.stateValue = SessionState::Ready;
    current.board = 3;
    current.number = 4711;
    current.channels = 2;
    current.stats.frames = 120;
    current.stats.lastDataLength = 804;
    current.stats.lastPoints = 600;
    current.stats.badChunks = 1;
    current.abnormal = 2;
    current.last = R"({"D":"AAAA"})";

    FakeSession p1({L"usb", L"B"});
    p1.stateValue = SessionState::Identifying;
    p1.stats.sentOk = 1;
    FakeSession p2({L"usb", L"C"});
    p2.stateValue = SessionState::Failed;
    p2.stats.sentOk = 4;
    p2.stats.receivedBytes = 10;
    p2.last = R"({"M":4})";
    FakeSession net({L"wifi", L"9@10.0.0.7"});
    net.stateValue = SessionState::Ready;
    net.number = 9;
    net.stats.sentOk = 3;
    net.stats.receivedBytes = 500;

    StatusLine::Inputs in;
    in.current = &current;
    in.probes = {&p1, &p2};
    in.networkTabs = {{&net, L"10.0.0.7"}};
    // The current device shows its counters, and its last text {"D":...} is shown as <波形数据>.
    // Probes are summed as USB×2, each with step, sent and received counts. The last text is added
    // only for p2, whose text is not empty. The Identifying, Failed and Ready states show as step
    // 1, 3 and 2 here. Network tabs show their key id.
    EXPECT_EQ(StatusLine::composeDiagnostics(in),
              L"A=3 I=4711 CH=2 帧=120 D=804 点=600 坏=1 异常=2 · <波形数据>"
              L" · USB×2 步1 发1 收0 / 步3 发4 收10 {\"M\":4}"
              L" · WiFi×1 9@10.0.0.7 步2 发3 收500");

    in.current = nullptr;
    in.probes.clear();
    in.networkTabs.clear();
    // With no device, no probes and no network tabs, the whole text is 未连接.
    EXPECT_EQ(StatusLine::composeDiagnostics(in), L"未连接");
}

TEST(StatusLineTest, LongLastMessagesAreCutTo200And40Characters) {
    FakeSession s({L"usb", L"A"});
    s.stats.receivedBytes = 300;
    s.last = std::string(300, 'x');
    StatusLine::Inputs in;
    in.current = &s;
    // The same session is both the current device and a probe, so both cuts show in one text.
    in.probes = {&s};
    const std::wstring text = StatusLine::composeDiagnostics(in);
    // The current device's last text is cut to 200 characters, followed directly by the USB
    // section.
    EXPECT_NE(text.find(L" · " + std::wstring(200, L'x') + L" · USB×1"), std::wstring::npos);
    EXPECT_EQ(text.find(std::wstring(201, L'x')), std::wstring::npos);
    // A probe's last text is cut to 40 characters and ends the line.
    EXPECT_TRUE(text.ends_with(L"收300 " + std::wstring(40, L'x')));
    // Chinese text counts characters, not bytes.
    s.last = wideToUtf8(std::wstring(300, L'波'));
    const std::wstring cn = StatusLine::composeDiagnostics(in);
    // 300 Chinese characters in UTF-8 still come out as 40 wide characters.
    EXPECT_TRUE(cn.ends_with(L" " + std::wstring(40, L'波')));
}

}  // namespace
}  // namespace zivra
