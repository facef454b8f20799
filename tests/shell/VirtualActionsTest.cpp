// Runs on the test's main thread.
#include "shell/VirtualActions.h"

#include <string>

#include "PanelFixture.h"
#include "TempFolder.h"
#include "capture/FileSystem.h"

namespace zivra {
namespace {

using A = LeftPanelAction;
using test::TempFolder;

// A record file of n samples as the recorder writes it.
std::string recordFile(int n) {
    std::string text =
        "\xEF\xBB\xBF# 设备: Scope uniqueId=1\r\n# 采样: 20.000 us/点 时基: 1 ms/div\r\n"
        "# 档位: CH1=1000 mV/div\r\nn,t_us,CH1_mV\r\n";
    for (int i = 0; i < n; ++i)
        text += std::to_string(i) + "," + std::to_string(i * 20) + ".000," +
                std::to_string(i % 2 ? 500 : -500) + "\r\n";
    return text;
}

class VirtualActionsTest : public test::PanelFixture {
  protected:
    // Loads a good record file through the dialog.
    void load(const std::wstring& name = L"rec.csv") {
        const std::wstring path = temp.file(name);
        ASSERT_TRUE(TempFolder::write(path, recordFile(1000)));
        host.fileAnswer = path;
        act(A::LoadRecording);
        ASSERT_TRUE(devices.virtualSet().hasPlayback());
    }

    TempFolder temp;
};

TEST_F(VirtualActionsTest, TheRecordFolderIsChosenStoredAndShown) {
    devices.panel.recordDir = L"old";
    act(A::ChooseRecordDir);  // cancelled
    EXPECT_EQ(devices.panel.recordDir, L"old");
    ASSERT_EQ(host.folderTitles.size(), 1u);
    EXPECT_EQ(host.folderTitles[0], L"选择记录文件夹");

    host.folderAnswer = temp.path();
    act(A::ChooseRecordDir);
    EXPECT_EQ(devices.panel.recordDir, temp.path());
    EXPECT_EQ(model().recordDir, temp.path());
    EXPECT_EQ(settings.recordDir([](const std::wstring&) { return std::wstring(); }), temp.path());
}

TEST_F(VirtualActionsTest, RecordingStartsAppendsFramesAndStopsWithItsNotice) {
    test::PanelSession& s = open(1);
    devices.panel.recordDir = temp.file(L"new") + L"/deeper";  // created with its parents
    act(A::RecordSource, 1);
    act(A::RecordToggle);
    ASSERT_NE(current().recorder, nullptr);
    EXPECT_TRUE(model().recording);
    s.frame.assign(600, 40);
    frames.onSessionData(current().id);
    frames.onSessionData(current().id);
    EXPECT_EQ(view.recordingPoints, 1200);
    act(A::RecordToggle);
    EXPECT_EQ(current().recorder, nullptr);
    EXPECT_FALSE(model().recording);
    const std::wstring& status = devices.status().statusText();
    EXPECT_NE(status.find(L"记录已保存: "), std::wstring::npos);
    EXPECT_NE(status.find(L" (1200 点)"), std::wstring::npos);
}

// The window may handle one message after several updates: each is written once.
TEST_F(VirtualActionsTest, RecordingWritesEveryUpdateSinceTheLastMessageOnce) {
    test::PanelSession& s = open(1);
    devices.panel.recordDir = temp.path();
    act(A::RecordSource, 1);
    act(A::RecordToggle);
    ASSERT_NE(current().recorder, nullptr);
    EXPECT_TRUE(s.keeping);
    auto update = [](std::size_t n) {
        std::vector<ChannelModel> u(2);
        u[1].rangeIndex = 6;
        u[1].samples.assign(n, 7);
        return u;
    };
    s.updates = {update(300), update(200), update(0)};
    frames.onSessionData(current().id);
    EXPECT_EQ(view.recordingPoints, 500);
    s.updates = {update(50)};
    frames.onSessionData(current().id);
    EXPECT_EQ(view.recordingPoints, 550);
    act(A::RecordToggle);
    EXPECT_FALSE(s.keeping);
    EXPECT_NE(devices.status().statusText().find(L" (550 点)"), std::wstring::npos);
}

TEST_F(VirtualActionsTest, RecordingRefusesWhatCannotWork) {
    test::PanelSession& s = open(1);
    // A file where the folder should be: the folder cannot be created.
    ASSERT_TRUE(TempFolder::write(temp.file(L"blocked"), "x"));
    devices.panel.recordDir = temp.file(L"blocked") + L"/inner";
    act(A::RecordToggle);
    EXPECT_EQ(current().recorder, nullptr);
    EXPECT_NE(devices.status().statusText().find(L"无法创建记录文件"), std::wstring::npos);

    devices.panel.recordDir = temp.path();
    devices.firmwarePageShown = true;
    act(A::RecordToggle);
    EXPECT_EQ(current().recorder, nullptr);
    EXPECT_NE(devices.status().statusText().find(L"请先关闭升级页"), std::wstring::npos);
    devices.firmwarePageShown = false;

    s.stateValue = SessionState::Identifying;
    act(A::RecordToggle);
    EXPECT_EQ(current().recorder, nullptr);
    EXPECT_NE(devices.status().statusText().find(L"设备未就绪，请等连接完成"), std::wstring::npos);
}

TEST_F(VirtualActionsTest, ClosingATabStopsItsRecording) {
    open(1);
    devices.panel.recordDir = temp.path();
    act(A::RecordToggle);
    ASSERT_NE(current().recorder, nullptr);
    devices.closeTab(current().id);
    EXPECT_NE(devices.status().statusText().find(L"记录已保存: "), std::wstring::npos);
}

TEST_F(VirtualActionsTest, ALoadedRecordingJoinsTheSourcesAndTheDisplay) {
    open(1);
    open(2);
    EXPECT_EQ(panelSourceOptions(devices).size(), 4u);
    host.fileAnswer = std::nullopt;
    act(A::LoadRecording);  // cancelled
    EXPECT_FALSE(devices.virtualSet().hasPlayback());

    devices.panel.recordDir = temp.path();
    load();
    EXPECT_EQ(host.openFolders.back(), temp.path());
    const std::vector<SourceOption> options = panelSourceOptions(devices);
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(options[0].label, L"Scope1\u00B7CH1");
    EXPECT_EQ(options[4].label, L"rec.csv\u00B7CH1");
    EXPECT_EQ(options[4].source, (SynthSource{0, 0}));
    // Four device channels and the recording.
    EXPECT_EQ(view.displayList.size(), 5u);
    EXPECT_GE(host.arrowStops, 1);
    const LeftPanelModel m = model();
    EXPECT_TRUE(m.fileLoaded);
    EXPECT_EQ(m.loadedFile, L"rec.csv");
    EXPECT_FALSE(m.virtualCurrent);  // a device tab is current
    EXPECT_EQ(view.playbackText, L"0.0%");
}

TEST_F(VirtualActionsTest, AFileThatIsNotARecordingLeavesTheLoadedOneInPlace) {
    load();
    const std::wstring junk = temp.file(L"junk.csv");
    ASSERT_TRUE(TempFolder::write(junk, std::string("\x00\x01binary\xff", 9)));
    host.fileAnswer = junk;
    act(A::LoadRecording);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], L"缺少采样行（没有 us/点）");
    EXPECT_EQ(model().loadedFile, L"rec.csv");

    host.fileAnswer = temp.file(L"missing.csv");
    act(A::LoadRecording);
    ASSERT_EQ(host.warnings.size(), 2u);
    EXPECT_EQ(host.warnings[1], L"打不开这个文件");
}

TEST_F(VirtualActionsTest, WithOnlyARecordingItIsTheCurrentSource) {
    load();
    LeftPanelModel m = model();
    EXPECT_TRUE(m.virtualCurrent);
    ASSERT_EQ(m.channels.size(), 1u);
    EXPECT_EQ(m.channels[0].name, L"rec.csv");
    EXPECT_EQ(m.channels[0].rangeIndex, 6);
    EXPECT_DOUBLE_EQ(m.sampleRateHz, 50000.0);
    EXPECT_DOUBLE_EQ(m.timePerDivUs, 600 * 20.0 / 12);
    // Its measurements and cursors are the virtual set's.
    act(A::MeasurePeakToPeak);
    act(A::CursorTime);
    EXPECT_TRUE(devices.virtualSet().measure.peakToPeakOn);
    EXPECT_EQ(devices.virtualSet().cursorMode, 1);
    m = model();
    EXPECT_TRUE(m.peakToPeakOn);
    EXPECT_EQ(m.cursorMode, 1);
}

TEST_F(VirtualActionsTest, ClosingTheRecordingLeavesTheVirtualTabForTheFirstDeviceTab) {
    load();
    devices.selectVirtualTab();
    ASSERT_EQ(devices.tabs().currentId(), 0);
    open(1);
    devices.selectVirtualTab();
    const int stops = host.arrowStops;
    act(A::CloseRecording);
    EXPECT_FALSE(devices.virtualSet().hasPlayback());
    EXPECT_EQ(host.arrowStops, stops + 1);
    EXPECT_EQ(devices.tabs().currentId(), devices.tabs().at(0).id);
    EXPECT_FALSE(model().fileLoaded);
    EXPECT_EQ(view.playbackText, L"");
    act(A::CloseRecording);  // nothing loaded: nothing happens
    EXPECT_EQ(host.arrowStops, stops + 1);
}

TEST_F(VirtualActionsTest, SynthesizedChannelsAreAddedLabelledAndRemoved) {
    open(1);
    act(A::SynthAdd);  // two options: allowed
    act(A::SynthSourceA, 1);
    act(A::SynthSourceB, 99);  // clamped to the last option
    act(A::SynthOperation, 1);
    act(A::SynthAdd);
    LeftPanelModel m = model();
    ASSERT_EQ(m.synthLabels.size(), 2u);
    EXPECT_EQ(m.synthLabels[0], L"合成1\u3000CH1 U CH1");
    EXPECT_EQ(m.synthLabels[1], L"合成2\u3000CH2 \u2212 CH2");
    EXPECT_EQ(m.synthIndices, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(m.synthB, 1);
    EXPECT_EQ(view.displayList.size(), 4u);

    act(A::SynthOperation, -7);
    EXPECT_EQ(model().synthOp, 0);
    act(A::SynthOperation, 9);
    EXPECT_EQ(model().synthOp, 3);

    // With a recording loaded the indexes move up by one.
    load();
    m = model();
    EXPECT_EQ(m.synthIndices, (std::vector<std::int32_t>{1, 2}));
    act(A::SynthRemove, 0);  // the recording's index: not a synthesized channel
    EXPECT_EQ(devices.virtualSet().synthCount(), 2);
    act(A::SynthRemove, 2);
    EXPECT_EQ(model().synthLabels, (std::vector<std::wstring>{L"合成1\u3000CH1 U CH1"}));
    act(A::SynthRemove, 5);
    act(A::SynthRemove, -1);
    EXPECT_EQ(devices.virtualSet().synthCount(), 1);
}

TEST_F(VirtualActionsTest, AnInputWhoseTabClosedShowsAQuestionMark) {
    open(1);
    open(2);
    act(A::SynthSourceA, 0);
    act(A::SynthSourceB, 2);  // Scope2's CH1
    act(A::SynthOperation, 2);
    act(A::SynthAdd);
    devices.closeTab(devices.tabs().at(1).id);
    // Closing a tab drops the channels that use it.
    EXPECT_TRUE(model().synthLabels.empty());
    act(A::SynthAdd);
    ASSERT_EQ(model().synthLabels.size(), 1u);
    // A tab gone without the set hearing of it: the input is "?".
    const std::int32_t id = devices.tabs().at(0).id;
    devices.virtualSet().addSynth(SynthOp::Add, {id, 0}, {id + 100, 0});
    EXPECT_EQ(model().synthLabels.back(), L"合成2\u3000CH1 + ?");
}

TEST_F(VirtualActionsTest, XyChannelsAreAddedLabelledAndRemoved) {
    open(1);
    act(A::XySourceX, 0);
    act(A::XySourceY, 1);
    act(A::XyAdd);
    act(A::SynthAdd);
    LeftPanelModel m = model();
    ASSERT_EQ(m.xyLabels.size(), 1u);
    EXPECT_EQ(m.xyLabels[0], L"XY1\u3000X CH1 / Y CH2");
    // After the synthesized channel.
    EXPECT_EQ(m.xyIndices, (std::vector<std::int32_t>{1}));
    act(A::XyRemove, 0);  // the synthesized channel's index
    EXPECT_EQ(devices.virtualSet().xyCount(), 1);
    act(A::XyRemove, 1);
    EXPECT_EQ(devices.virtualSet().xyCount(), 0);
}

TEST_F(VirtualActionsTest, RemovingTheLastEntryOfTheCurrentVirtualTabLeavesIt) {
    open(1);
    act(A::SynthAdd);
    devices.selectVirtualTab();
    ASSERT_EQ(devices.tabs().currentId(), 0);
    act(A::SynthRemove, 0);
    EXPECT_TRUE(devices.virtualSetEmpty());
    EXPECT_EQ(devices.tabs().currentId(), devices.tabs().at(0).id);
}

TEST_F(VirtualActionsTest, WithOneSourceNothingCanBeAdded) {
    open(1, 1);
    const int relayouts = view.relayouts;
    act(A::SynthAdd);
    act(A::XyAdd);
    EXPECT_TRUE(devices.virtualSetEmpty());
    EXPECT_EQ(view.relayouts, relayouts);
}

TEST_F(VirtualActionsTest, EveryActionWithALoadedFileButNoDeviceIsSafe) {
    load();
    act(A::SynthAdd);  // a single source: nothing to combine
    EXPECT_EQ(devices.virtualSet().synthCount(), 0);
    host.fileAnswer = std::nullopt;
    for (std::int32_t value = 0; value <= 49; ++value) {
        if (value == static_cast<std::int32_t>(A::CloseRecording))
            continue;
        for (std::int32_t argument : {-1, 0, 1, 7})
            act(static_cast<A>(value), argument);
    }
    EXPECT_TRUE(devices.virtualSet().hasPlayback());
    EXPECT_TRUE(model().virtualCurrent);
    EXPECT_TRUE(host.warnings.empty());
    act(A::CloseRecording);
    EXPECT_TRUE(devices.virtualSetEmpty());
    EXPECT_EQ(devices.tabs().currentId(), TabList::kNone);
}

}  // namespace
}  // namespace zivra
