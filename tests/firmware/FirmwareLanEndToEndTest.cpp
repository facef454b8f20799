// The firmware update over the local network: in a private network lab, the client's network
// stack and the firmware server simulator on one host, the instrument simulator (UDP only) on
// another; list and download from the server, then flash over a LAN session through the
// instrument's boot loader. Needs root (network namespaces); skipped otherwise.
#include <gtest/gtest.h>

#include "FirmwareSims.h"
#include "NetLab.h"
#include "UpdaterRig.h"
#include "Waiter.h"
#include "common/TextConv.h"
#include "firmware/FirmwareServerClient.h"
#include "firmware/FirmwareUpdater.h"
#include "reach/NetworkStack.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using State = FirmwareUpdater::State;

// Both hosts sit on one /24 network, so the client reaches the instrument directly.
constexpr const char* kClient = "10.78.0.1";
constexpr const char* kDevice = "10.78.0.2";

TEST(FirmwareLan, ListsDownloadsAndFlashesOverTheLocalNetwork) {
    if (const auto why = NetLab::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    if (fwServerProgram().empty() || instrumentProgram().empty())
        GTEST_SKIP() << "simulators not built (ZIVRA_TOOLS)";
    ScratchFolder files;
    // The test image is written to the scratch folder, where both the instrument simulator and the
    // updater read it.
    const auto image = testImage(3000, 21);
    files.write("main.bin", image);

    NetLab lab;
    ASSERT_TRUE(lab.addHost("client", {std::string(kClient) + "/24"})) << lab.error();
    ASSERT_TRUE(lab.addHost("device", {std::string(kDevice) + "/24"})) << lab.error();
    std::unique_ptr<SimulatorProcess> device;
    {
        // The simulator starts inside the device host; leaving the block leaves that host again.
        NetLab::Enter inside(lab, "device");
        device = std::make_unique<SimulatorProcess>(
            instrumentProgram(),
            std::vector<std::string>{"--no-pty", "--udp", "1258", "--fw-image",
                                     "1020400=" + files.file("main.bin"), "--flash-out",
                                     files.file("flash.bin"), "--reboot-ms", "100"});
        // The "UDP " line shows the simulator is listening before the client side starts.
        ASSERT_TRUE(device->waitForPrefix("UDP ", simDeadline())) << device->history();
    }
    NetLab::Enter inClient(lab, "client");
    ASSERT_TRUE(inClient.ok());
    // The server offers one image for board 3 under version 1020400, the same version the
    // instrument simulator maps to this file.
    FwServerSim server({"--firmware", "3:main-1.2.4.bin:1020400:" + files.file("main.bin")});
    ASSERT_TRUE(server.ok());
    FwServerListFile list({server.address()});

    // List and download.
    auto config = FirmwareServerClient::defaultConfig();
    // With no built-in candidates, the server named in the list file is the one the client
    // reaches.
    config.builtinCandidates.clear();
    Waiter waiter;
    int posted = 0;
    FirmwareServerClient client(config);
    // Each post bumps the count whatever its message number: 1 after the list, 2 after the
    // download.
    client.start([&](std::uint32_t) { waiter.update([&] { ++posted; }); }, 1, 2);
    client.requestList(3);
    ASSERT_TRUE(waiter.waitFor([&] { return posted == 1; }, 30s));
    FirmwareListResult entries;
    ASSERT_TRUE(client.takeListResult(entries));
    ASSERT_EQ(entries.entries.size(), 1u) << wideToUtf8(entries.error);
    client.requestDownload(entries.entries[0]);
    ASSERT_TRUE(waiter.waitFor([&] { return posted == 2; }, 60s));
    FirmwareDownloadResult download;
    ASSERT_TRUE(client.takeDownloadResult(download));
    ASSERT_TRUE(download.ok) << wideToUtf8(download.error);

    // Flash over a LAN session.
    NetworkStack reach;
    ASSERT_TRUE(reach.start()) << wideToUtf8(reach.discovery().statusText());
    const std::wstring host = utf8ToWide(kDevice);
    // Port 1258 is the UDP port the simulator was given.
    auto session = reach.openLan(DeviceKey{L"wifi", L"4711@" + host}, host, 1258).session;
    auto updater = std::make_shared<FirmwareUpdater>(
        session, FirmwareUpdater::Options{FirmwareUpdater::Timing{}, files.path()});
    // The hook holds only a weak pointer, so it never keeps the updater alive and drops texts once
    // the updater is gone.
    std::weak_ptr<FirmwareUpdater> weak = updater;
    session->setOnBootLoaderMessage([weak](const std::string& text) {
        if (const auto u = weak.lock())
            u->deliver(text);
    });
    ASSERT_TRUE(updater->start(download.image, 1020400));
    // Identification starts only after the updater and its message hook are in place.
    session->startIdentify();
    EXPECT_TRUE(updater->waitFinished(120000));
    EXPECT_EQ(updater->state(), State::Done) << wideToUtf8(updater->message());
    EXPECT_EQ(updater->message(), L"升级成功");
    EXPECT_EQ(session->firmwareVersion(), 1020400);
    // The simulator's flash file must hold exactly the bytes the server offered.
    EXPECT_EQ(files.read("flash.bin"), image);

    // The hook is cleared before the session stops and the updater is released, and the instrument
    // simulator is stopped last.
    session->setOnBootLoaderMessage({});
    session->stop();
    session->waitStopped(3000);
    updater.reset();
    client.stop();
    reach.stop();
    device->terminate(simDeadline());
}

}  // namespace
}  // namespace zivra::test
