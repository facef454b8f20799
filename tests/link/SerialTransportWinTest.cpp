// SerialTransport on Windows without an instrument: the failure paths of open and the closed
// transport's operations. The paths with a simulated instrument are in SerialE2eWinTest.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/SerialTransport.h"

namespace zivra {
namespace {

const DeviceKey kUnknownInstance{L"usb", L"USB\\VID_0483&PID_5740\\ZIVRA-NOT-PRESENT"};

struct RefusedOpen {
    const char* what;
    const wchar_t* portName;
};

class SerialTransportRefusedOpen : public ::testing::TestWithParam<RefusedOpen> {};

TEST_P(SerialTransportRefusedOpen, FailsAndLeavesNothingOpen) {
    const RefusedOpen& row = GetParam();
    SerialTransport t(row.portName);
    std::vector<bool> states;
    t.setOnState([&](bool up) { states.push_back(up); });
    EXPECT_FALSE(t.open(kUnknownInstance)) << row.what;
    EXPECT_FALSE(t.isOpen()) << row.what;
    EXPECT_FALSE(t.send("{\"M\":3}")) << row.what;
    t.close();
    EXPECT_TRUE(states.empty()) << row.what << ": a failed open reported a link state";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SerialTransportRefusedOpen,
    ::testing::Values(RefusedOpen{"no port name and no instance", L""},
                      RefusedOpen{"port that does not exist", L"COM251"},
                      RefusedOpen{"name that is no port at all", L"ZIVRA-NO-SUCH-DEVICE"},
                      // Opens, but is no serial line: the line settings are refused.
                      RefusedOpen{"device that is not a serial port", L"NUL"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(SerialTransportClosed, RefusesToSendAndIgnoresControls) {
    SerialTransport t(L"COM251");
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.isLan());
    EXPECT_EQ(t.portName(), L"COM251");
    EXPECT_FALSE(t.send("{\"M\":3}"));
    EXPECT_FALSE(t.send(""));
    t.setReadTimeout(0);
    t.setReadTimeout(40);
    int stateCalls = 0;
    t.setOnState([&](bool) { ++stateCalls; });
    t.close();
    t.close();
    EXPECT_EQ(stateCalls, 0) << "closing a transport that never opened reported a link state";
}

}  // namespace
}  // namespace zivra
