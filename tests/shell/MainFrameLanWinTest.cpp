// Runs on the test's main thread, which owns the main window; the network workers are real.
//
// The main window with its local network on: a LAN instrument heard on the private network of
// tests/wine/lan-e2e.sh appears as a row with its host, connects from that row and streams,
// and the LAN listener's line is in the status text. Run by lan-e2e.sh inside its network
// namespace (the window binds UDP 1258, 6992 and 1263 there), which sets
// ZIVRA_E2E_LAN_FRAME_HOST to the instrument's address (and ZIVRA_E2E_CLOUD_HOST to the cloud
// instrument's); skipped without it.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../link/InstrumentSimControl.h"
#include "MessagePump.h"
#include "common/TextConv.h"
#include "shell/DeviceKeyParts.h"
#include "shell/MainFrame.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;

class LanWinFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = test::environmentText(L"ZIVRA_E2E_LAN_FRAME_HOST");
        if (host_.empty())
            GTEST_SKIP() << "run by tests/wine/lan-e2e.sh";
        store_.removeAll();
        MainFrame::Dependencies deps;
        deps.settings = &store_;
        deps.network = true;
        frame_ = std::make_unique<MainFrame>(deps);
        ASSERT_TRUE(frame_->create());
    }
    void TearDown() override {
        frame_.reset();
        store_.removeAll();
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    DeviceController& devices() { return frame_->devices(); }
    const DeviceListEntry* lanRow() {
        for (const auto& r : devices().deviceList()) {
            if (r.key == DeviceKey{L"wifi", L"4712@" + host_})
                return &r;
        }
        return nullptr;
    }

    std::wstring host_;
    RegistrySettingsStore store_{L"Software\\Zivra\\ZivraLanE2e" +
                                 std::to_wstring(GetCurrentProcessId())};
    std::unique_ptr<MainFrame> frame_;
};

TEST_F(LanWinFrame, ALanInstrumentIsListedConnectsAndStreams) {
    ASSERT_TRUE(test::pumpUntil([&] { return lanRow() != nullptr; }, 30s))
        << "no LAN row; status: " << wideToUtf8(devices().status().statusText());
    const DeviceListEntry row = *lanRow();
    EXPECT_EQ(row.status, L"LAN · " + host_);
    EXPECT_EQ(row.name, L"Net Sim B · ID 4712");
    EXPECT_TRUE(row.online);
    EXPECT_FALSE(row.connected);
    EXPECT_NE(devices().status().statusText().find(L"LAN 监听 6992 · 本机 "), std::wstring::npos)
        << wideToUtf8(devices().status().statusText());

    devices().connectDevice(row.key);
    ASSERT_EQ(devices().tabs().size(), 1u);
    const DeviceTab& tab = devices().tabs().at(0);
    ASSERT_TRUE(test::pumpUntil([&] { return tab.session->isReady(); }, 30s));
    const auto framesAt = tab.session->statistics().frames;
    ASSERT_TRUE(
        test::pumpUntil([&] { return tab.session->statistics().frames >= framesAt + 5; }, 30s));
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            const auto* r = lanRow();
            return r && r->connected;
        },
        10s));
    EXPECT_EQ(lanRow()->status, L"LAN · " + host_);
    EXPECT_FALSE(tab.session->isRelay());
}

// The rendezvous server of lan-e2e.sh knows an instrument of its own (4713, silent on the LAN,
// so the window has never spoken to it) as a cloud device at its address: the attempt goes
// through its steps to a direct tab.
TEST_F(LanWinFrame, ACloudAttemptEndsInADirectTab) {
    const std::wstring cloudHost = test::environmentText(L"ZIVRA_E2E_CLOUD_HOST");
    ASSERT_FALSE(cloudHost.empty()) << "lan-e2e.sh sets ZIVRA_E2E_CLOUD_HOST";
    devices().connectDevice(DeviceKey{L"cloud", L"4713"});
    EXPECT_EQ(devices().status().notice(), L"正在设备直连…");
    ASSERT_TRUE(test::pumpUntil([&] { return !devices().tabs().empty(); }, 60s))
        << wideToUtf8(devices().status().notice());
    const DeviceTab& tab = devices().tabs().at(0);
    EXPECT_EQ(tab.key, (DeviceKey{L"wifi", L"4713@" + cloudHost}));
    EXPECT_EQ(devices().status().notice(), L"已连接（设备直连）");
    ASSERT_TRUE(test::pumpUntil([&] { return tab.session->isReady(); }, 30s));
    // Without an account (whose rows would show it) the attempt still follows its tab.
    ASSERT_NE(frame_->network(), nullptr);
    ASSERT_TRUE(test::pumpUntil(
        [&] { return frame_->network()->cloud().state() == CloudAttempt::State::Direct; }, 10s));
    EXPECT_EQ(frame_->network()->cloud().row().text, L"已连接（设备直连）");
    EXPECT_FALSE(tab.session->isRelay());
}

}  // namespace
}  // namespace zivra
