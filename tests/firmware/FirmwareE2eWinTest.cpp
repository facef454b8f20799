// Windows end to end under Wine (tests/wine/firmware-e2e.sh starts the Linux simulators and
// names them in ZIVRA_FW_E2E_*): the firmware server client over Winsock, with its candidates in
// %APPDATA%\Zivra\fwserver.txt, and the updater over the Windows serial link into the
// simulated instrument's boot loader. Skipped when the variables are not set.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "../link/InstrumentSimControl.h"
#include "Waiter.h"
#include "common/TextConv.h"
#include "firmware/FirmwareServerClient.h"
#include "firmware/FirmwareUpdater.h"
#include "link/SerialSessionFactory.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using State = FirmwareUpdater::State;

// Reads a whole file as bytes. A file that cannot be opened yields an empty vector, which the
// flash test rejects before using it.
std::vector<std::uint8_t> readAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FirmwareE2eWin : public ::testing::Test {
  protected:
    // Reads the server addresses, the image, the serial port and the flash output path from the
    // environment, and skips unless all but the silent server are set. It then writes the
    // candidate list, silent server first, into a per-process folder and points APPDATA at it,
    // keeping the old value for TearDown.
    void SetUp() override {
        server_ = wideToUtf8(environmentText(L"ZIVRA_FW_E2E_SERVER"));
        silent_ = wideToUtf8(environmentText(L"ZIVRA_FW_E2E_SILENT_SERVER"));
        image_ = environmentText(L"ZIVRA_FW_E2E_IMAGE");
        port_ = environmentText(L"ZIVRA_FW_E2E_PORT");
        flashOut_ = environmentText(L"ZIVRA_FW_E2E_FLASH");
        if (server_.empty() || image_.empty() || port_.empty() || flashOut_.empty())
            GTEST_SKIP() << "run by tests/wine/firmware-e2e.sh";
        // The candidate file below a private APPDATA.
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        appData_ = std::filesystem::path(temp) /
                   (L"zivra-fw-e2e-" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(appData_ / L"Zivra");
        {
            // The inner scope closes the file before the client can read it.
            std::ofstream out(appData_ / L"Zivra" / L"fwserver.txt", std::ios::binary);
            out << silent_ << "\r\n" << server_ << "\r\n";
        }
        // Zero means APPDATA is unset, and MAX_PATH or more means the buffer was too small. Either
        // leaves hadAppData_ false, so TearDown deletes the variable instead of restoring it.
        const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", oldAppData_, MAX_PATH);
        hadAppData_ = n > 0 && n < MAX_PATH;
        ::SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
    }

    // Does nothing when SetUp skipped before creating the folder. A null value removes APPDATA,
    // and the error_code overload keeps cleanup from throwing.
    void TearDown() override {
        if (!appData_.empty()) {
            ::SetEnvironmentVariableW(L"APPDATA", hadAppData_ ? oldAppData_ : nullptr);
            std::error_code ec;
            std::filesystem::remove_all(appData_, ec);
        }
    }

    std::string server_;
    std::string silent_;
    std::wstring image_;
    std::wstring port_;
    std::wstring flashOut_;
    std::filesystem::path appData_;
    // The caller's APPDATA, meaningful only when hadAppData_ is set.
    wchar_t oldAppData_[MAX_PATH] = {};
    bool hadAppData_ = false;
};

TEST_F(FirmwareE2eWin, ListsAndDownloadsThroughWinsock) {
    // Built-in candidates are cleared so only fwserver.txt is consulted, and a 300 ms receive
    // timeout keeps the wait on the silent server short.
    auto config = FirmwareServerClient::defaultConfig();
    config.builtinCandidates.clear();
    config.timing.receiveTimeout = 300ms;
    Waiter waiter;
    std::vector<std::uint32_t> posted;
    FirmwareServerClient client(config);
    // Each posted message is recorded under the waiter, and the test counts posts to know when a
    // result is ready.
    client.start([&](std::uint32_t m) { waiter.update([&] { posted.push_back(m); }); }, 1, 2);

    client.requestList(3);
    ASSERT_TRUE(waiter.waitFor([&] { return posted.size() == 1; }, 30s));
    FirmwareListResult list;
    ASSERT_TRUE(client.takeListResult(list));
    ASSERT_TRUE(list.complete) << wideToUtf8(list.error);
    ASSERT_FALSE(list.entries.empty());
    EXPECT_EQ(list.entries[0].name, "main-1.2.4.bin");
    EXPECT_EQ(list.entries[0].version, 1020400);

    client.requestDownload(list.entries[0]);
    ASSERT_TRUE(waiter.waitFor([&] { return posted.size() == 2; }, 60s));
    FirmwareDownloadResult download;
    ASSERT_TRUE(client.takeDownloadResult(download));
    ASSERT_TRUE(download.ok) << wideToUtf8(download.error);
    // The downloaded bytes must equal the image file the server was given.
    EXPECT_EQ(download.image, readAll(image_));

    // With only the silent server left, the search fails and names it.
    {
        std::ofstream out(appData_ / L"Zivra" / L"fwserver.txt", std::ios::binary);
        out << silent_ << "\r\n";
    }
    // The file is read again for this request, so only the silent address is tried and the error
    // must name it.
    client.requestList(3);
    ASSERT_TRUE(waiter.waitFor([&] { return posted.size() == 3; }, 30s));
    ASSERT_TRUE(client.takeListResult(list));
    EXPECT_EQ(list.error, L"无法连接升级服务器（" + utf8ToWide(silent_) + L"）");
}

TEST_F(FirmwareE2eWin, FlashesThroughTheWindowsSerialLink) {
    const auto image = readAll(image_);
    ASSERT_FALSE(image.empty());
    auto session = SerialSessionFactory::create(DeviceKey{L"usb", {}}, port_).session;
    // The owner's part: reopen the port while the instrument restarts.
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    // Polls every 200 ms and restarts identification whenever the session has failed. The
    // predicate form of wait_for ends the loop as soon as stop is set.
    std::thread keeper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!cv.wait_for(lock, 200ms, [&] { return stop; })) {
            if (session->state() == SessionState::Failed)
                session->restartIdentify();
        }
    });
    auto updater = std::make_shared<FirmwareUpdater>(session);
    // The callback holds only a weak pointer, so it does not keep the updater alive, and it is
    // cleared before the session stops.
    std::weak_ptr<FirmwareUpdater> weak = updater;
    session->setOnBootLoaderMessage([weak](const std::string& text) {
        if (const auto u = weak.lock())
            u->deliver(text);
    });
    session->setLinkReadTimeout(5);
    // The updater gets the image and expected version before the session starts identifying.
    ASSERT_TRUE(updater->start(image, 1020400));
    session->startIdentify();
    EXPECT_TRUE(updater->waitFinished(120000));
    EXPECT_EQ(updater->state(), State::Done) << wideToUtf8(updater->message());
    EXPECT_EQ(updater->message(), L"升级成功");
    {
        // stop is set under the mutex before the notify, so the keeper cannot miss it between its
        // check and its wait. Joining ends any further restarts before the session is stopped.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cv.notify_all();
    keeper.join();
    session->setOnBootLoaderMessage({});
    session->stop();
    EXPECT_TRUE(session->waitStopped(5000));
    // The simulator's flash output must match the image byte for byte.
    EXPECT_EQ(readAll(flashOut_), image);
}

}  // namespace
}  // namespace zivra::test
