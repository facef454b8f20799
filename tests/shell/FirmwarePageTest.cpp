// Runs on the test's main thread.
#include "shell/FirmwarePage.h"

#include <gtest/gtest.h>

#include "FirmwareFakes.h"
#include "ShellFakes.h"
#include "shell/MemorySettingsStore.h"

namespace zivra {
namespace {

using test::FakeSession;
using State = FlashRun::State;

// Only version and name vary between entries; every entry has size 150000, the size each
// FwVersionRow below expects, and the same digest text. Versions are integers that the page shows
// as dotted text: for example, 1020500 appears as 1.2.5 in the rows.
FirmwareEntry entry(std::int32_t version, std::string name = "fw.bin") {
    return {std::move(name), version, 150000, "0123456789abcdef0123456789abcdef"};
}

// Sets complete so the page treats the listing as finished. The failure tests leave complete at
// its default and carry noFirmware or error instead.
FirmwareListResult fullList(std::vector<FirmwareEntry> entries) {
    FirmwareListResult r;
    r.complete = true;
    r.entries = std::move(entries);
    return r;
}

class FirmwarePageTest : public ::testing::Test {
  protected:
    // Members are constructed in declaration order, not in the order written here. store,
    // protector and poster exist before settings; settings and view exist before devices; and
    // devices, server, flasher and pageView exist before page, which is declared last. The page's
    // callback only counts how often the page closes the other pages.
    FirmwarePageTest()
        : poster(std::make_shared<test::RecordingPoster>()),
          settings(store, protector),
          devices({factory, ports, clock, settings, poster, view, nullptr}),
          page({devices, server, flasher, pageView, [this] { ++otherPagesClosed; }}) {}

    // A ready USB device with firmware 1.2.3 of board type 3, current.
    FakeSession& device(std::int32_t board = 3, std::int32_t version = 1020300) {
        // Every call uses the same key, so each test makes one device. The shared pointer stays in
        // sessions so that a test can change the version or state after the tab is open.
        auto s = std::make_shared<FakeSession>(DeviceKey{L"usb", L"USB\\A"});
        // Ready with ID 7 and name Scope, which the page turns into the title checked in the first
        // test.
        s->makeReady(7, L"Scope");
        s->board = board;
        s->version = version;
        // Opening the tab makes it the current one, and open reads the current tab's device.
        devices.openTab(s->key(), s);
        sessions.push_back(s);
        return *s;
    }
    // The page open on the device with 1.2.5, 1.2.3 and 1.2.0 listed.
    void openWithList() {
        // open sends the list request first. The fake server then holds the reply, and
        // onListMessage stands for the message that delivers it, so the rows exist only after both
        // calls.
        page.open();
        server.list = fullList({entry(1020500), entry(1020300), entry(1020000)});
        page.onListMessage();
    }
    void select(std::int32_t version) { page.onAction(FwPanelAction::SelectVersion, version); }
    // The main button. Depending on the phase, the tests show it starting a download, cancelling a
    // download or a flash, or closing the page after success.
    void primary() { page.onAction(FwPanelAction::Primary, 0); }
    // Selected, downloaded and started flashing.
    test::FakeFlashRun& flashing(std::int32_t version = 1020500) {
        // 1020500 is an upgrade over the default 1.2.3, so no confirmation question stops the
        // download.
        select(version);
        primary();
        FirmwareDownloadResult ok;
        ok.ok = true;
        // These four bytes are the image that FlashingShowsTheRunAndItsSuccess expects the run to
        // be started with.
        ok.image = {1, 2, 3, 4};
        server.download = ok;
        page.onDownloadMessage();
        // flasher.last is the run the factory made for this start. Tests keep the reference to
        // report progress and to count cancels, waits and releases.
        return *flasher.last;
    }

    std::vector<std::shared_ptr<FakeSession>> sessions;
    test::FakeSessionFactory factory;
    test::FakePorts ports;
    test::ManualClock clock;
    MemorySettingsStore store;
    test::FakeProtector protector;
    std::shared_ptr<test::RecordingPoster> poster;
    ProfileSettings settings;
    test::RecordingView view;
    DeviceController devices;
    test::FakeFirmwareServer server;
    test::FakeFlashFactory flasher;
    test::FakeFirmwareView pageView;
    // Counts the calls of the callback given to the page, which open uses to close the other
    // pages.
    int otherPagesClosed = 0;
    // Declared last, so it is destroyed first, before the controller, server, flasher and view it
    // was given.
    FirmwarePage page;
};

TEST_F(FirmwarePageTest, OpeningAsksForTheBoardsListAndShowsTheDevice) {
    device();
    page.open();
    // Board 3 comes from device(). The list is requested once per open, for that board.
    EXPECT_EQ(server.listRequests, std::vector<std::int32_t>{3});
    EXPECT_TRUE(devices.firmwarePageShown);
    EXPECT_EQ(otherPagesClosed, 1);
    EXPECT_GE(view.relayouts, 1);
    const FwPanelModel& m = pageView.model;
    EXPECT_EQ(m.title, L"Scope · ID 7");
    EXPECT_EQ(m.detail, L"USB");
    EXPECT_EQ(m.versionText, L"当前版本 v1.2.3");
    EXPECT_TRUE(m.listLoading);
    EXPECT_TRUE(m.canChoose);
    EXPECT_EQ(m.status, L"选择固件版本后开始升级");
    EXPECT_EQ(m.phase, FwPanelPhase::Idle);

    // Opening again only refreshes.
    page.open();
    EXPECT_EQ(server.listRequests.size(), 1u);
    EXPECT_EQ(otherPagesClosed, 1);
}

// Without any tab, the page shows its no-device texts and sends no request.
TEST_F(FirmwarePageTest, WithoutAReadyDeviceTheListSaysSo) {
    page.open();
    EXPECT_EQ(pageView.model.title, L"未连接设备");
    EXPECT_EQ(pageView.model.versionText, L"");
    EXPECT_EQ(pageView.model.listMessage, L"设备未连接");
    EXPECT_FALSE(pageView.model.canChoose);
    EXPECT_TRUE(server.listRequests.empty());
    // Closed first so that the next open starts over instead of only refreshing.
    page.close();

    FakeSession& s = device();
    // A session that is still identifying is treated like no device, because the list needs a
    // ready one.
    s.stateValue = SessionState::Identifying;
    page.open();
    EXPECT_EQ(pageView.model.listMessage, L"设备未连接");
    EXPECT_TRUE(server.listRequests.empty());
}

TEST_F(FirmwarePageTest, RowsAreMarkedAgainstTheCurrentVersion) {
    device();
    openWithList();
    // Each row is marked by comparing its version with the device's 1020300: higher is an upgrade,
    // equal is current, lower is a downgrade. The size comes straight from the entry.
    const std::vector<FwVersionRow> want{
        {1020500, L"1.2.5", 150000, VersionMark::Upgrade},
        {1020300, L"1.2.3", 150000, VersionMark::Current},
        {1020000, L"1.2.0", 150000, VersionMark::Downgrade},
    };
    EXPECT_EQ(pageView.model.rows, want);
    EXPECT_FALSE(pageView.model.listLoading);
    // Closing lets openWithList open afresh with the changed version.
    page.close();

    // An unknown current version marks nothing.
    sessions[0]->version = -1;
    openWithList();
    EXPECT_EQ(pageView.model.versionText, L"当前版本未知");
    for (const FwVersionRow& row : pageView.model.rows)
        EXPECT_EQ(row.mark, VersionMark::None) << row.version;
}

// A board without firmware and a failed request both end as error-coloured list messages, and the
// error text is shown as given.
TEST_F(FirmwarePageTest, ListFailuresShowInRed) {
    device();
    page.open();
    FirmwareListResult none;
    none.noFirmware = true;
    server.list = none;
    page.onListMessage();
    EXPECT_EQ(pageView.model.listMessage, L"该型号没有可升级固件");
    EXPECT_TRUE(pageView.model.listMessageIsError);

    // Choosing the board again issues a new request, so the next reply is taken as fresh.
    page.onAction(FwPanelAction::SelectBoard, 3);
    FirmwareListResult failed;
    failed.error = L"找不到固件服务器";
    server.list = failed;
    page.onListMessage();
    EXPECT_EQ(pageView.model.listMessage, L"找不到固件服务器");
    EXPECT_TRUE(pageView.model.listMessageIsError);

    // A message without a result changes nothing.
    const int shows = pageView.shows;
    page.onListMessage();
    EXPECT_EQ(pageView.shows, shows);
}

// A device in its boot loader reports kBootLoaderBoard and an unknown version. The page therefore
// waits for the user to name the board before asking for a list.
TEST_F(FirmwarePageTest, ABootLoaderDeviceChoosesItsBoardFirst) {
    device(FirmwarePage::kBootLoaderBoard, -1);
    page.open();
    EXPECT_TRUE(pageView.model.inBootLoader);
    EXPECT_TRUE(server.listRequests.empty());
    page.onAction(FwPanelAction::SelectBoard, 4);
    EXPECT_EQ(server.listRequests, std::vector<std::int32_t>{4});
    EXPECT_FALSE(pageView.model.inBootLoader);
    EXPECT_TRUE(pageView.model.listLoading);
    server.list = fullList({entry(2000000)});
    page.onListMessage();
    select(2000000);
    primary();
    ASSERT_EQ(server.downloads.size(), 1u);
    EXPECT_TRUE(pageView.questions.empty()) << "unknown current version: no question";
}

// One case per listed version, holding the confirmation text expected for it, if any.
struct QuestionCase {
    std::int32_t selected;
    const wchar_t* question;  // nullptr: none asked
};

TEST_F(FirmwarePageTest, DowngradesAndReflashesAreConfirmedFirst) {
    device();
    openWithList();
    const QuestionCase cases[] = {
        {1020500, nullptr},
        {1020300, L"重刷同一版本 v1.2.3，确定吗？"},
        {1020000, L"从 v1.2.3 降到 v1.2.0，确定吗？"},
    };
    // Questions and downloads are cleared each round, so each assertion covers only the current
    // case. The first press is answered No, which must leave the model exactly as it was; the
    // second press is answered Yes.
    for (const QuestionCase& c : cases) {
        pageView.questions.clear();
        server.downloads.clear();
        select(c.selected);
        pageView.answer = false;
        const FwPanelModel before = pageView.model;
        primary();
        if (c.question) {
            ASSERT_EQ(pageView.questions, std::vector<std::wstring>{c.question}) << c.selected;
            EXPECT_TRUE(server.downloads.empty()) << "No changes nothing, " << c.selected;
            EXPECT_EQ(pageView.model, before) << c.selected;
            pageView.answer = true;
            primary();
        } else {
            EXPECT_TRUE(pageView.questions.empty()) << c.selected;
        }
        ASSERT_EQ(server.downloads.size(), 1u) << c.selected;
        EXPECT_EQ(server.downloads[0].version, c.selected);
        EXPECT_EQ(pageView.model.status, L"正在下载固件…");
        EXPECT_EQ(pageView.model.phase, FwPanelPhase::Busy);
        // Cancel it to get back to choosing.
        primary();
        // The cancelled result returns the page to Idle, so the next round can select and press
        // again.
        FirmwareDownloadResult cancelled;
        cancelled.cancelled = true;
        server.download = cancelled;
        page.onDownloadMessage();
    }
}

// An entry whose name is empty is listed but cannot be downloaded: pressing shows a notice instead
// of calling the server.
TEST_F(FirmwarePageTest, AnEntryWithoutANameIsNotDownloaded) {
    device();
    page.open();
    server.list = fullList({entry(1020500, "")});
    page.onListMessage();
    select(1020500);
    primary();
    EXPECT_TRUE(server.downloads.empty());
    EXPECT_EQ(pageView.model.status, L"没有可下载的固件");
    EXPECT_TRUE(pageView.model.statusIsNotice);
    // Choosing again clears the notice.
    select(1020500);
    EXPECT_EQ(pageView.model.status, L"选择固件版本后开始升级");
}

// The second press cancels the running download. The ok result that still arrives afterwards is
// ignored rather than flashed.
TEST_F(FirmwarePageTest, CancellingADownloadWinsEvenIfTheServerFinished) {
    device();
    openWithList();
    select(1020500);
    primary();
    primary();
    EXPECT_EQ(server.cancels, 1);
    FirmwareDownloadResult ok;
    ok.ok = true;
    ok.image = {1, 2, 3};
    server.download = ok;
    page.onDownloadMessage();
    EXPECT_EQ(pageView.model.status, L"已取消下载");
    EXPECT_TRUE(pageView.model.statusIsNotice);
    EXPECT_EQ(pageView.model.phase, FwPanelPhase::Idle);
    EXPECT_TRUE(flasher.sessions.empty()) << "nothing flashed";
}

TEST_F(FirmwarePageTest, DownloadFailuresShowTheirText) {
    device();
    openWithList();
    // The empty error checks the fallback text used when the server gives none.
    const std::wstring errors[] = {L"固件校验失败", L""};
    for (const std::wstring& error : errors) {
        // Each failure returns the page to Idle, so every round selects and presses again.
        select(1020500);
        primary();
        FirmwareDownloadResult failed;
        failed.error = error;
        server.download = failed;
        page.onDownloadMessage();
        EXPECT_EQ(pageView.model.status, error.empty() ? L"下载固件失败" : error);
        EXPECT_TRUE(pageView.model.statusIsNotice);
        EXPECT_EQ(pageView.model.phase, FwPanelPhase::Idle);
    }
}

TEST_F(FirmwarePageTest, FlashingShowsTheRunAndItsSuccess) {
    FakeSession& s = device();
    openWithList();
    test::FakeFlashRun& run = flashing();
    ASSERT_EQ(flasher.sessions.size(), 1u);
    // The flasher gets the very session object of the tab, compared by address.
    EXPECT_EQ(flasher.sessions[0], &s);
    EXPECT_EQ(run.started, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(run.startedTarget, 1020500);
    EXPECT_EQ(pageView.model.phase, FwPanelPhase::Busy);
    EXPECT_EQ(pageView.model.status, L"准备升级…");
    EXPECT_FALSE(pageView.model.canChoose);

    // report stands for the run posting progress, and onProgressMessage is when the page reads it.
    run.report(State::Writing, 42, L"正在写入固件…", true);
    page.onProgressMessage();
    EXPECT_EQ(pageView.model.progress, 42);
    EXPECT_EQ(pageView.model.status, L"正在写入固件…");

    // The device's version is updated before the Done report, so the page reads it again: the
    // header shows 1.2.5 and the top row turns Current.
    s.version = 1020500;
    run.report(State::Done, 100, L"升级成功", false);
    page.onProgressMessage();
    EXPECT_EQ(pageView.model.phase, FwPanelPhase::Succeeded);
    EXPECT_EQ(pageView.model.versionText, L"当前版本 v1.2.5");
    EXPECT_EQ(pageView.model.rows[0].mark, VersionMark::Current);

    // The main button now closes the page and lets the run go.
    primary();
    EXPECT_FALSE(page.isOpen());
    EXPECT_FALSE(devices.firmwarePageShown);
    EXPECT_EQ(run.releases, 1);
    // An empty updater shows that the page dropped the run after releasing it.
    EXPECT_FALSE(page.state().updater);
}

TEST_F(FirmwarePageTest, CancellingAFlashEndsItInRed) {
    device();
    openWithList();
    test::FakeFlashRun& run = flashing();
    // Pressing the main button during a flash cancels the run. The next progress message shows the
    // run as ended, not succeeded.
    primary();
    EXPECT_EQ(run.cancels, 1);
    page.onProgressMessage();
    EXPECT_EQ(pageView.model.phase, FwPanelPhase::Ended);
    EXPECT_EQ(pageView.model.status, L"已取消");
    EXPECT_EQ(run.releases, 0) << "the run stays until the page closes";
    page.onAction(FwPanelAction::Close, 0);
    EXPECT_EQ(run.releases, 1);
}

// Closing the page neither cancels nor releases a running flash. Reopening picks up its last
// progress of 30 and keeps the version list locked.
TEST_F(FirmwarePageTest, AClosedPageLeavesARunningFlashAndShowsItAgain) {
    device();
    openWithList();
    test::FakeFlashRun& run = flashing();
    run.report(State::Writing, 30, L"正在写入固件…", true);
    page.close();
    EXPECT_EQ(run.releases, 0);
    EXPECT_TRUE(run.running);
    page.open();
    EXPECT_EQ(pageView.model.progress, 30);
    EXPECT_EQ(pageView.model.phase, FwPanelPhase::Busy);
    EXPECT_FALSE(pageView.model.canChoose);
}

TEST_F(FirmwarePageTest, TheDeviceGoneBeforeFlashingIsReported) {
    device();
    openWithList();
    select(1020500);
    primary();
    // The tab is closed between the download request and its result, so the finished image has no
    // device to go to.
    devices.closeTab(devices.tabs().currentId());
    FirmwareDownloadResult ok;
    ok.ok = true;
    ok.image = {1};
    server.download = ok;
    page.onDownloadMessage();
    EXPECT_EQ(pageView.model.status, L"设备已断开，未开始升级");
    EXPECT_TRUE(pageView.model.statusIsNotice);
    EXPECT_TRUE(flasher.sessions.empty());
}

TEST_F(FirmwarePageTest, ARefusedStartKeepsItsReasonOnThePage) {
    device();
    openWithList();
    // The fake factory refuses the start. The page releases the run at once and keeps the refusal
    // text as a notice.
    flasher.refuseStart = true;
    test::FakeFlashRun& run = flashing();
    EXPECT_EQ(run.releases, 1);
    EXPECT_FALSE(page.state().updater);
    EXPECT_EQ(pageView.model.status, L"固件超过 1 MB，可能选错了文件，未发送任何报文");
    EXPECT_TRUE(pageView.model.statusIsNotice);
}

TEST_F(FirmwarePageTest, ClosingTheProgramCancelsAndWaitsForTheFlash) {
    device();
    openWithList();
    test::FakeFlashRun& run = flashing();
    // shutdown cancels the run, waits for it with a limit of 3000 and releases it. true means the
    // run ended within the wait.
    EXPECT_TRUE(page.shutdown());
    EXPECT_EQ(run.cancels, 1);
    EXPECT_EQ(run.waits, std::vector<std::uint32_t>{3000});
    EXPECT_EQ(run.releases, 1);

    // A run that does not end within the wait is let go all the same.
    page.close();
    // The page is closed and the list reopened so that a second run can be started on the same
    // fixture.
    openWithList();
    test::FakeFlashRun& stuck = flashing();
    // This run ignores the cancel, so the wait runs out. shutdown reports false but still releases
    // the run.
    stuck.endsOnCancel = false;
    EXPECT_FALSE(page.shutdown());
    EXPECT_EQ(stuck.releases, 1);
}

TEST_F(FirmwarePageTest, ClosingThePageDuringADownloadCancelsIt) {
    device();
    openWithList();
    select(1020500);
    primary();
    // Closing during the download cancels the server request at once.
    page.close();
    EXPECT_EQ(server.cancels, 1);
    // The late result of the cancelled download is taken and dropped.
    FirmwareDownloadResult ok;
    ok.ok = true;
    ok.image = {1};
    server.download = ok;
    page.onDownloadMessage();
    // The fake's download slot being empty shows that the page consumed the late result, and
    // nothing is flashed.
    EXPECT_FALSE(server.download);
    EXPECT_TRUE(flasher.sessions.empty());
}

TEST_F(FirmwarePageTest, WhileOpenNoOtherDeviceIsConnected) {
    device();
    page.open();
    // The list stays at one tab, because the controller refuses the connection with a notice while
    // the page is shown.
    devices.connectDevice({L"usb", L"USB\\B"});
    EXPECT_EQ(devices.tabs().size(), 1u);
    EXPECT_EQ(devices.status().notice(), L"请先关闭升级页");
}

// Every seventh entry has an empty name and the rest have 300-character names. None are dropped or
// merged, and the rows keep the list's descending order, so the last row is 3000000 − 9999 =
// 2990001.
TEST_F(FirmwarePageTest, ALongListIsShownWhole) {
    device();
    page.open();
    std::vector<FirmwareEntry> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(entry(3000000 - i, std::string(i % 7 == 0 ? 0 : 300, 'n')));
    server.list = fullList(std::move(many));
    page.onListMessage();
    ASSERT_EQ(pageView.model.rows.size(), 10000u);
    EXPECT_EQ(pageView.model.rows[9999].version, 3000000 - 9999);
}

}  // namespace
}  // namespace zivra
