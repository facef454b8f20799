/*
 * Tests Recording, which checks a RecordDevice and opens a CsvRecorder through an opener. It
 * writes the header, adds one channel's samples per frame, and reports stop or write failure as a
 * notice string. The calls go in this order: startAt or start, then appendFrame for each frame,
 * then stop. SinkScript stands in for the file and records the bytes written, the write count,
 * whether the file was closed, and an optional byte budget. Names with line breaks or range-like
 * text are checked to still parse back through CsvParser.
 */
#include "capture/Recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedSink.h"
#include "TempFolder.h"
#include "capture/CsvParser.h"
#include "capture/FileSystem.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

using test::SinkScript;

// The two channels have different range indices, 6 and 2, so a row shows which channel's range was
// used. The non-ASCII device name exercises the wide-to-UTF-8 path.
RecordDevice twoChannelDevice() {
    RecordDevice device;
    device.ready = true;
    device.name = L"示波器 A";
    device.deviceNumber = 4711;
    device.sampleIntervalUs = 20.0;
    device.channels.resize(2);
    device.channels[0].name = L"CH1";
    device.channels[0].rangeIndex = 6;
    device.channels[1].name = L"CH2";
    device.channels[1].rangeIndex = 2;
    return device;
}

// The channel settings are copied from the device, so each frame carries the same range indices as
// the header.
std::vector<ChannelModel> frameWith(std::vector<std::int16_t> ch1, std::vector<std::int16_t> ch2) {
    std::vector<ChannelModel> frame = twoChannelDevice().channels;
    frame[0].samples = std::move(ch1);
    frame[1].samples = std::move(ch2);
    return frame;
}

// The refusals are checked in this order: a device that is not ready, then one with no channels,
// then an opener that returns null. Each gives its own notice and no recorder. The first two write
// nothing at all.
TEST(Recording, RefusedStartsSayWhy) {
    SinkScript script;
    std::int32_t channel = 0;
    RecordDevice notReady = twoChannelDevice();
    notReady.ready = false;
    RecordStart r = Recording::startAt(notReady, channel, L"x.csv", test::openerFor(script));
    EXPECT_FALSE(r.recorder);
    EXPECT_EQ(r.notice, L"设备未就绪，请等连接完成");

    RecordDevice noChannels = twoChannelDevice();
    noChannels.channels.clear();
    r = Recording::startAt(noChannels, channel, L"x.csv", test::openerFor(script));
    EXPECT_FALSE(r.recorder);
    EXPECT_EQ(r.notice, L"没有可用通道");
    EXPECT_EQ(script.writes, 0);

    r = Recording::startAt(twoChannelDevice(), channel, L"x.csv",
                           [](const std::wstring&) { return nullptr; });
    EXPECT_FALSE(r.recorder);
    EXPECT_EQ(r.notice, L"无法创建记录文件");
}

TEST(Recording, HeaderNamesDeviceIntervalAndTheClampedChannel) {
    struct Case {
        std::int32_t channel;
        std::int32_t clamped;
        std::int32_t rangeIndex;
        const char* rangeLine;
        const char* column;
    };
    // channel is an in/out argument clamped to the device's channels: 5 becomes 1 and -3 becomes
    // 0. A range index of 17, outside the table, gives the same 1000 mV/div line as index 6.
    static const Case kCases[] = {
        {0, 0, 6, "# 档位: CH1=1000 mV/div\r\n", "n,t_us,CH1_mV\r\n"},
        {5, 1, 2, "# 档位: CH2=50 mV/div\r\n", "n,t_us,CH2_mV\r\n"},
        {-3, 0, 17, "# 档位: CH1=1000 mV/div\r\n", "n,t_us,CH1_mV\r\n"},  // outside the table
    };
    for (const Case& c : kCases) {
        SinkScript script;
        RecordDevice device = twoChannelDevice();
        device.channels[static_cast<std::size_t>(c.clamped)].rangeIndex = c.rangeIndex;
        std::int32_t channel = c.channel;
        const RecordStart r =
            Recording::startAt(device, channel, L"x.csv", test::openerFor(script));
        ASSERT_TRUE(r.recorder) << "channel " << c.channel;
        EXPECT_EQ(channel, c.clamped);
        EXPECT_EQ(script.bytes, std::string("\xEF\xBB\xBF# 设备: 示波器 A uniqueId=4711\r\n"
                                            "# 采样: 20.000 us/点 时基: 1 ms/div\r\n") +
                                    c.rangeLine + c.column)
            << "channel " << c.channel;
    }
}

TEST(Recording, IntervalLineFollowsTheDeviceInterval) {
    // In these tests the time base is 50 sample intervals: 20 us gives 1 ms/div and 0.4 us gives
    // 20 µs/div. An interval of 0 prints "--".
    const auto lines = Recording::headerLines(L"d", 0, 0.4, L"CH1", 10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], L"采样: 0.400 us/点 时基: 20 µs/div");
    EXPECT_EQ(Recording::headerLines(L"d", 0, 0, L"CH1", 10)[1], L"采样: 0.000 us/点 时基: --");
}

TEST(Recording, NamesCannotRewriteTheHeader) {
    // A device that calls itself by the loader's keys, with a line break in its name.
    RecordDevice device = twoChannelDevice();
    // In the header, the slashes become the fullwidth form and CR LF becomes two spaces. This
    // keeps the name from being read as an interval or range line. The parser still takes 20 us
    // and 1000 mV/div from the real lines, and gets the channel name back unchanged.
    device.name = L"Scope 2 us/div\r\n# 1 mV/div";
    device.channels[0].name = L"5 mV/div";
    SinkScript script;
    std::int32_t channel = 0;
    RecordStart r = Recording::startAt(device, channel, L"x.csv", test::openerFor(script));
    ASSERT_TRUE(r.recorder);
    // An empty notice means the frame was written.
    ASSERT_TRUE(Recording::appendFrame(*r.recorder, frameWith({-50}, {}), 0).empty());
    Recording::stop(*r.recorder);
    EXPECT_NE(script.bytes.find("# 设备: Scope 2 us／div  # 1 mV／div uniqueId=4711\r\n"),
              std::string::npos);

    CsvParser parser;
    PlaybackFile loaded;
    ASSERT_TRUE(parser.feed(script.bytes.data(), script.bytes.size()));
    ASSERT_TRUE(parser.finish(loaded)) << wideToUtf8(parser.message());
    EXPECT_EQ(loaded.sampleIntervalUs, 20.0);
    EXPECT_EQ(loaded.mvPerDiv, 1000);
    EXPECT_EQ(loaded.channelName, L"5 mV/div");
    EXPECT_EQ(loaded.samples, std::vector<std::int16_t>{-50});
}

TEST(Recording, FramesFollowTheRecordChannelAndStopReportsTheRows) {
    SinkScript script;
    std::int32_t channel = 0;
    RecordStart r =
        Recording::startAt(twoChannelDevice(), channel, L"rec.csv", test::openerFor(script));
    ASSERT_TRUE(r.recorder);
    CsvRecorder& recorder = *r.recorder;
    EXPECT_TRUE(Recording::appendFrame(recorder, frameWith({-50}, {50}), 0).empty());
    // The user switches to the second channel: same file, its samples at its own range.
    EXPECT_TRUE(Recording::appendFrame(recorder, frameWith({-50}, {50}), 1).empty());
    // A channel the frame does not have adds nothing.
    EXPECT_TRUE(Recording::appendFrame(recorder, frameWith({-50}, {50}), 2).empty());
    // Each row is n, then n times the interval with three decimals, then millivolts. Row 0 comes
    // from CH1: -50 at 1000 mV/div is 1000 mV. Row 1 comes from CH2: 50 at 50 mV/div is -50 mV.
    // Channel 2 is missing from the frame and adds no row, so stop reports 2 points.
    EXPECT_NE(script.bytes.find("0,0.000,1000\r\n1,20.000,-50\r\n"), std::string::npos);
    EXPECT_EQ(Recording::stop(recorder), L"记录已保存: rec.csv (2 点)");
    EXPECT_TRUE(script.closed);
}

TEST(Recording, AFrameThatCannotBeWrittenEndsWithTheFailureNotice) {
    SinkScript script;
    std::int32_t channel = 0;
    RecordStart r =
        Recording::startAt(twoChannelDevice(), channel, L"rec.csv", test::openerFor(script));
    ASSERT_TRUE(r.recorder);
    ASSERT_TRUE(Recording::appendFrame(*r.recorder, frameWith({1, 2}, {}), 0).empty());
    // Only 3 more bytes may be written, fewer than one row. The notice reports the 2 rows of the
    // first frame, in the same text that writeFailedNotice builds.
    script.byteBudget = script.bytes.size() + 3;
    EXPECT_EQ(Recording::appendFrame(*r.recorder, frameWith({1, 2}, {}), 0),
              L"记录已停止，文件无法写入: rec.csv (2 点)");
    EXPECT_EQ(Recording::writeFailedNotice(L"rec.csv", 2),
              L"记录已停止，文件无法写入: rec.csv (2 点)");
}

TEST(Recording, StartInAFolderThatDoesNotExistYet) {
    test::TempFolder dir;
    const std::wstring folder = dir.file(L"新") + FileSystem::separator() + L"deeper";
    std::int32_t channel = 1;
    // start, unlike startAt, makes the missing folders and names the file itself from the zivra_
    // pattern.
    RecordStart r = Recording::start(twoChannelDevice(), channel, folder);
    ASSERT_TRUE(r.recorder) << wideToUtf8(r.notice);
    const std::wstring path = r.recorder->path();
    EXPECT_EQ(path.rfind(folder + FileSystem::separator() + L"zivra_", 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 4), L".csv");
    EXPECT_TRUE(Recording::appendFrame(*r.recorder, frameWith({}, {-50, 0}), channel).empty());
    EXPECT_EQ(Recording::stop(*r.recorder), L"记录已保存: " + path + L" (2 点)");
    // Channel 1 is CH2 at 50 mV/div, so its second sample, 0, is written as row 1 at 20.000 us and
    // 0 mV.
    EXPECT_NE(test::TempFolder::read(path).find("1,20.000,0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zivra
