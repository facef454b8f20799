// The readable output of zivra-cli: exact lines for info, capture and list.
#include "cli/PlainReport.h"

#include "cli/MeasureReport.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

// CH1 holds -80, 0, 80 and 1, which give min -80, max 80 and mean 0.25 (1 / 4). CH2 has no
// samples. Only rangeIndex is set on the channels, and the per-division labels below follow range
// 6 and range 2.
DeviceReport sampleReport() {
    DeviceReport r;
    r.port = L"COM5";
    r.boardType = 3;
    r.deviceNumber = 4711;
    r.channelCount = 2;
    r.firmwareVersion = 105;
    r.name = L"\u793A\u6CE2\u5668";
    r.sampleIntervalUs = 5.0;
    ChannelModel a;
    a.name = L"CH1";
    a.rangeIndex = 6;
    a.samples = {-80, 0, 80, 1};
    ChannelModel b;
    b.name = L"CH2";
    b.rangeIndex = 2;
    r.channels = {a, b};
    r.statistics.frames = 5;
    r.statistics.badChunks = 0;
    r.statistics.receivedBytes = 4242;
    r.statistics.sentOk = 12;
    r.statistics.sentFailed = 1;
    return r;
}

// Labels are padded to 18 columns. The time base of 250 µs/div is 50 times the 5 µs interval, and
// 200 kSa/s is 1 / 5 µs.
const std::string kIdentity =
    "Port:             COM5\n"
    "Name:             \xE7\xA4\xBA\xE6\xB3\xA2\xE5\x99\xA8\n"
    "Device number:    4711\n"
    "Board type:       3\n"
    "Firmware version: 105\n"
    "Channel count:    2\n"
    "Sample interval:  5 \xC2\xB5s\n"
    "Time base:        250 \xC2\xB5s/div\n"
    "Sample rate:      200 kSa/s\n";

TEST(PlainReport, InfoListsIdentityTimingAndChannelRanges) {
    // Info ends with one line per channel showing only its range.
    EXPECT_EQ(PlainReport::info(sampleReport()), kIdentity +
                                                     "CH1:              1 V/div\n"
                                                     "CH2:              50 mV/div\n");
}

TEST(PlainReport, CaptureSummarisesSamplesAndStatistics) {
    // The four samples get one bar character each on the line under CH1. A channel without samples
    // says so in place of the figures. Statistics omits lastDataLength and lastPoints.
    EXPECT_EQ(
        PlainReport::capture(sampleReport()),
        kIdentity +
            "CH1:              1 V/div, 4 samples, min -80, max 80, mean 0.25 (screen units)\n"
            "                  \u2588\u2585\u2581\u2584\n"  // highest voltage first
            "CH2:              50 mV/div, no samples\n"
            "Statistics:       frames 5, bad chunks 0, received bytes 4242, sent ok 12, "
            "sent failed 1\n");
}

TEST(PlainReport, UnknownValuesShowThePlaceholder) {
    // A default report has no known interval, so all three timing lines show "--". The firmware
    // version default is printed as -1.
    DeviceReport r;
    r.port = L"/dev/ttyACM0";
    const std::string text = PlainReport::info(r);
    EXPECT_NE(text.find("Sample interval:  --\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Time base:        --\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Sample rate:      --\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Firmware version: -1\n"), std::string::npos) << text;
}

TEST(PlainReport, ListIsTabSeparatedAndEmptyWhenNone) {
    // With no ports nothing is printed, not even a newline.
    EXPECT_EQ(PlainReport::list({}), "");
    UsbPortInfo a;
    a.instanceId = L"USB\\VID_0483&PID_5740\\6D8A";
    a.portName = L"/dev/ttyACM0";
    a.friendlyName = L"Zivra Scope";
    UsbPortInfo b;
    b.instanceId = L"USB\\VID_0483&PID_5740\\77";
    b.portName = L"/dev/ttyACM1";
    // Each line has three tab-separated fields. An empty friendly name leaves a trailing tab
    // before the newline.
    EXPECT_EQ(PlainReport::list({a, b}),
              "USB\\VID_0483&PID_5740\\6D8A\t/dev/ttyACM0\tZivra Scope\n"
              "USB\\VID_0483&PID_5740\\77\t/dev/ttyACM1\t\n");
}

// An instrument's name (and a USB product string) is outside text: what would move the cursor,
// clear the screen, start a forged line or reorder the line is shown escaped.
TEST(PlainReportTest, ControlAndBidiCharactersFromOutsideAreShownEscaped) {
    struct Case {
        std::wstring name;
        std::string shown;
    };
    const Case cases[] = {
        {L"Scope\x1B[2J", "Scope\\x1B[2J"},
        {L"A\r\nStatistics:       frames 0", "A\\x0D\\x0AStatistics:       frames 0"},
        {L"bell\a", "bell\\x07"},
        {std::wstring(L"nul") + L'\0' + L"x", "nul\\x00x"},
        {L"del\x7F", "del\\x7F"},
        {L"c1\x9B"
         L"2J",
         "c1\\u009B2J"},
        {L"abc\u202Efed", "abc\\u202Efed"},
        {L"\u2066iso\u2069", "\\u2066iso\\u2069"},
        {L"\u793A\u6CE2\u5668 \u00B5s", "\xE7\xA4\xBA\xE6\xB3\xA2\xE5\x99\xA8 \xC2\xB5s"},
        {L"USB\\VID_0483", "USB\\VID_0483"},
    };
    for (const auto& c : cases) {
        DeviceReport r = sampleReport();
        r.name = c.name;
        const std::string out = PlainReport::info(r);
        // Matching with the label and the newlines on both sides proves the escaped name stayed on
        // its own line.
        EXPECT_NE(out.find("\nName:             " + c.shown + "\n"), std::string::npos)
            << "shown as " << c.shown << " in:\n"
            << out;
    }
    UsbPortInfo p;
    p.instanceId = L"USB\\VID_0483&PID_5740\\X";
    p.portName = L"/dev/ttyACM0";
    p.friendlyName = L"Evil\x1B]0;title\a";
    // List escapes the friendly name the same way, including the BEL that ends the sequence.
    EXPECT_EQ(PlainReport::list({p}),
              "USB\\VID_0483&PID_5740\\X\t/dev/ttyACM0\tEvil\\x1B]0;title\\x07\n");

    // The measure command names the instrument's channel the same way.
    MeasureReport m;
    m.port = L"COM5";
    m.channelFound = true;
    m.channelName = L"CH1\r\nFrequency:        1 Hz";
    m.rangeIndex = 6;
    // Expects the escaped channel name inside plain() output, followed by ", ".
    EXPECT_NE(m.plain().find("CH1\\x0D\\x0AFrequency:        1 Hz, "), std::string::npos)
        << m.plain();
}

}  // namespace
}  // namespace zivra
