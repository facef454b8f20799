// The LAN endpoint and a LAN session of the Windows build under Wine, on loopback, against the
// Linux instrument simulator. Run by tests/wine/lan-e2e.sh inside a network namespace of its
// own (the endpoint binds the fixed ports 1258, 6992 and 1263 there), which starts the
// simulator and sets ZIVRA_E2E_LAN_PORT; without it every test here is skipped.

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "Waiter.h"
#include "link/DeviceSession.h"
#include "reach/NetworkStack.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;

std::uint16_t simulatorPort() {
    const char* text = std::getenv("ZIVRA_E2E_LAN_PORT");
    const int port = text ? std::atoi(text) : 0;
    return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
}

class LanWin : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = simulatorPort();
        if (port_ == 0)
            GTEST_SKIP() << "run by tests/wine/lan-e2e.sh";
        NetworkStack::Options options;
        options.rendezvousConfig = RendezvousConfig::builtIn();
        stack_ = std::make_unique<NetworkStack>(std::move(options));
        stack_->discovery().setOnListChanged([w = waiter_] { w->update([] {}); });
    }

    std::uint16_t port_ = 0;
    std::shared_ptr<Waiter> waiter_ = std::make_shared<Waiter>();
    std::unique_ptr<NetworkStack> stack_;
};

TEST_F(LanWin, DiscoveryHearsTheSimulatedInstrument) {
    ASSERT_TRUE(stack_->start());
    const std::wstring status = stack_->discovery().statusText();
    EXPECT_EQ(status.rfind(L"LAN 监听 6992 · 本机 ", 0), 0u);
    // The simulator on loopback (another on the namespace's private network may be heard too).
    const DeviceKey key{L"wifi", L"4711@127.0.0.1"};
    std::optional<LanDeviceInfo> heard;
    ASSERT_TRUE(waiter_->waitFor(
        [&] {
            for (const auto& d : stack_->discovery().devices()) {
                if (d.key == key)
                    heard = d;
            }
            return heard.has_value();
        },
        30s));
    EXPECT_EQ(heard->name, L"Net Sim");
    EXPECT_TRUE(heard->online);
}

TEST_F(LanWin, LanSessionIdentifiesAndStreams) {
    ASSERT_TRUE(stack_->start());
    auto made = stack_->openLan(DeviceKey{L"wifi", L"4711@127.0.0.1"}, L"127.0.0.1", port_);
    auto record = std::make_shared<std::pair<SessionState, long>>(SessionState::Created, 0);
    auto w = waiter_;
    made.session->setOnStateChanged([w, record](DeviceSession& s) {
        const auto st = s.state();
        w->update([&] { record->first = st; });
    });
    made.session->setOnData([w, record](DeviceSession&) { w->update([&] { ++record->second; }); });
    made.session->startIdentify();
    made.session->requestStartup();
    EXPECT_TRUE(waiter_->waitFor([&] { return record->first == SessionState::Ready; }, 30s));
    EXPECT_TRUE(waiter_->waitFor([&] { return record->second >= 5; }, 30s));
    EXPECT_EQ(made.session->name(), L"Net Sim");
    EXPECT_EQ(made.session->statistics().badChunks, 0);
    made.session->stop();
    EXPECT_TRUE(made.session->waitStopped(3000));
}

TEST_F(LanWin, APortHeldByAnotherProgramIsNamed) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    const SOCKET holder = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(1258);
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    EXPECT_FALSE(stack_->start());
    EXPECT_EQ(stack_->discovery().statusText(), L"LAN 监听 6992 失败：端口 1258 被占用（10048）");
    closesocket(holder);
    WSACleanup();
}

}  // namespace
}  // namespace zivra::test
