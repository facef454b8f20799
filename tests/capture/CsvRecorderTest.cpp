/*
 * Checks the CSV recorder: the header and row format, the conversion of raw samples back to
 * millivolts, row and time numbering across frames, periodic flushing, and what failed opens,
 * writes, flushes and closes leave in the file and the recorder. Most tests pass an opener built
 * from a SinkScript, which records the bytes plus the write, flush and truncation counts of its
 * sink and can be set to run out of room or to fail. The other tests use a real temporary folder.
 * formatRow is also checked directly against snprintf.
 */
#include "capture/CsvRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ScriptedSink.h"
#include "TempFolder.h"
#include "capture/FileSystem.h"

namespace zivra {
namespace {

using test::SinkScript;
using Append = CsvRecorder::Append;

// Header lines as passed to open. kHeaderBytes shows each of them written after "# " with CR LF,
// preceded by three leading bytes and followed by the column line built from the channel name.
const std::vector<std::wstring> kHeader = {
    L"设备: Scope uniqueId=4711", L"采样: 20.000 us/点 时基: 1 ms/div", L"档位: CH1=1000 mV/div"};
const std::string kHeaderBytes =
    "\xEF\xBB\xBF# 设备: Scope uniqueId=4711\r\n# 采样: 20.000 us/点 时基: 1 ms/div\r\n"
    "# 档位: CH1=1000 mV/div\r\nn,t_us,CH1_mV\r\n";

std::vector<std::int16_t> frameOf(std::size_t n, std::int16_t value) {
    return std::vector<std::int16_t>(n, value);
}

TEST(CsvRecorder, WritesTheFormatIntoANewNestedFolder) {
    test::TempFolder dir;
    const std::wstring sep(1, FileSystem::separator());
    // Two folder levels below the temporary folder that do not exist yet, so open must create
    // them.
    const std::wstring path = dir.path() + sep + L"记录" + sep + L"a" + sep + L"rec.csv";
    CsvRecorder recorder;
    ASSERT_TRUE(recorder.open(path, kHeader, L"CH1_mV", 20.0));
    EXPECT_EQ(recorder.path(), path);
    // 6 units below the zero line at 1000 mV/div is -120 mV.
    EXPECT_EQ(recorder.appendFrame({6, -3, 0}, 1000), Append::Written);
    EXPECT_EQ(recorder.rows(), 3);
    // close clears the path, so a closed recorder reports none.
    EXPECT_TRUE(recorder.close());
    EXPECT_TRUE(recorder.path().empty());
    // Times are the index times the 20 us interval with three decimals, and -3 units come out as
    // +60 mV.
    EXPECT_EQ(test::TempFolder::read(path),
              kHeaderBytes + "0,0.000,-120\r\n1,20.000,60\r\n2,40.000,0\r\n");
}

TEST(CsvRecorder, RowsAndTimeContinueAcrossFramesWithOneWriteEach) {
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    ASSERT_TRUE(recorder.open(L"x.csv", kHeader, L"CH1_mV", 0.5));
    // Writes made for the header are set aside, so only the frame writes are counted.
    const int writesAfterHeader = script.writes;
    EXPECT_EQ(recorder.appendFrame(frameOf(600, 0), 1000), Append::Written);
    // -50 units at 500 mV/div is 500 mV: each unit is a fiftieth of the range, with the sign
    // flipped.
    EXPECT_EQ(recorder.appendFrame(frameOf(600, -50), 500), Append::Written);
    EXPECT_EQ(script.writes - writesAfterHeader, 2);
    EXPECT_EQ(recorder.rows(), 1200);
    // The first row of the second frame is 600 at 600 intervals, with that frame's range.
    EXPECT_NE(script.bytes.find("\r\n600,300.000,500\r\n"), std::string::npos);
    // The last row is index 1199 at 1199 times 0.5 us.
    EXPECT_NE(script.bytes.find("\r\n1199,599.500,500\r\n"), std::string::npos);
}

TEST(CsvRecorder, NonPositiveRangeWritesZeros) {
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    ASSERT_TRUE(recorder.open(L"x.csv", {}, L"CH2_mV", 1.0));
    // A range of zero or below writes 0 mV whatever the sample is, and rows still number on from 0
    // across frames.
    EXPECT_EQ(recorder.appendFrame({100, -100}, 0), Append::Written);
    EXPECT_EQ(recorder.appendFrame({7}, -5), Append::Written);
    // With an empty header list, only the leading bytes and the column line come before the rows.
    EXPECT_EQ(script.bytes, "\xEF\xBB\xBFn,t_us,CH2_mV\r\n0,0.000,0\r\n1,1.000,0\r\n2,2.000,0\r\n");
}

TEST(CsvRecorder, FlushesEveryTwentyFramesWithSamples) {
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    ASSERT_TRUE(recorder.open(L"x.csv", kHeader, L"CH1_mV", 1.0));
    // 19 frames with samples, each followed by an empty frame, leave the count one short of a
    // flush.
    for (int i = 0; i < 19; ++i) {
        ASSERT_EQ(recorder.appendFrame({1}, 1000), Append::Written);
        // Frames without samples add nothing and do not count.
        ASSERT_EQ(recorder.appendFrame({}, 1000), Append::Nothing);
    }
    EXPECT_EQ(script.flushes, 0);
    // The 20th frame with samples triggers the first flush, and the next 20 frames trigger the
    // second.
    EXPECT_EQ(recorder.appendFrame({1}, 1000), Append::Written);
    EXPECT_EQ(script.flushes, 1);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(recorder.appendFrame({1}, 1000), Append::Written);
    EXPECT_EQ(script.flushes, 2);
    EXPECT_EQ(recorder.rows(), 40);
}

TEST(CsvRecorder, FailedWriteKeepsTheCompleteRowsAndStops) {
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    ASSERT_TRUE(recorder.open(L"x.csv", kHeader, L"CH1_mV", 20.0));
    // Rows 0 and 1 are written whole before the budget is set.
    ASSERT_EQ(recorder.appendFrame({6, 6}, 1000), Append::Written);
    const std::string before = script.bytes;
    // Room for two rows of the next frame and half of the third.
    const std::string twoRows = "2,40.000,-120\r\n3,60.000,-120\r\n";
    script.byteBudget = before.size() + twoRows.size() + 5;
    // The budget runs out 5 bytes into row 4. The sink is cut back to the last complete row, rows
    // 2 and 3 are counted, and the sink is closed.
    EXPECT_EQ(recorder.appendFrame({6, 6, 6, 6}, 1000), Append::Failed);
    EXPECT_FALSE(recorder.isOpen());
    EXPECT_TRUE(recorder.failed());
    EXPECT_EQ(recorder.rows(), 4);
    EXPECT_EQ(script.bytes, before + twoRows) << "the partial row must be cut off";
    EXPECT_TRUE(script.closed);
    EXPECT_EQ(recorder.path(), L"x.csv");  // kept for the notice until close

    // Nothing more is written, and closing does not claim success.
    EXPECT_EQ(recorder.appendFrame({6}, 1000), Append::Nothing);
    EXPECT_FALSE(recorder.close());
    EXPECT_EQ(recorder.rows(), 4);
}

TEST(CsvRecorder, FailureAtARowBoundaryNeedsNoCut) {
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    ASSERT_TRUE(recorder.open(L"x.csv", {}, L"CH1_mV", 1.0));
    script.byteBudget = script.bytes.size();  // the disk is full after the header
    EXPECT_EQ(recorder.appendFrame({1, 2, 3}, 1000), Append::Failed);
    EXPECT_EQ(recorder.rows(), 0);
    // Nothing of a row reached the sink, so no truncation is asked for.
    EXPECT_EQ(script.truncations, 0);
    EXPECT_EQ(script.bytes, "\xEF\xBB\xBFn,t_us,CH1_mV\r\n");
}

TEST(CsvRecorder, FailedFlushOrCloseIsReported) {
    {
        SinkScript script;
        script.failFlush = true;
        CsvRecorder recorder(test::openerFor(script));
        ASSERT_TRUE(recorder.open(L"x.csv", {}, L"CH1_mV", 1.0));
        for (int i = 0; i < 19; ++i)
            ASSERT_EQ(recorder.appendFrame({1}, 1000), Append::Written);
        // The rows of frame 20 still count, even though the flush after them failed.
        EXPECT_EQ(recorder.appendFrame({1}, 1000), Append::Failed) << "flush of frame 20";
        EXPECT_EQ(recorder.rows(), 20);
        // After a failed frame, close reports failure.
        EXPECT_FALSE(recorder.close());
    }
    {
        SinkScript script;
        script.failClose = true;
        CsvRecorder recorder(test::openerFor(script));
        ASSERT_TRUE(recorder.open(L"x.csv", {}, L"CH1_mV", 1.0));
        ASSERT_EQ(recorder.appendFrame({1}, 1000), Append::Written);
        // A sink that fails to close makes close report failure, even with every row written.
        EXPECT_FALSE(recorder.close());
    }
}

TEST(CsvRecorder, OpenFailures) {
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    // An empty path is refused before any byte reaches a sink.
    EXPECT_FALSE(recorder.open(L"", kHeader, L"CH1_mV", 1.0)) << "empty path";
    EXPECT_EQ(script.writes, 0);

    // An opener that returns no sink fails the open and leaves the recorder closed.
    CsvRecorder refused([](const std::wstring&) { return nullptr; });
    EXPECT_FALSE(refused.open(L"x.csv", kHeader, L"CH1_mV", 1.0)) << "file not created";
    EXPECT_FALSE(refused.isOpen());

    SinkScript full;
    // Ten bytes cannot hold the header, so open fails, and the sink it got must still be closed.
    full.byteBudget = 10;
    CsvRecorder headerLost(test::openerFor(full));
    EXPECT_FALSE(headerLost.open(L"x.csv", kHeader, L"CH1_mV", 1.0)) << "header not written";
    EXPECT_TRUE(full.closed);

    test::TempFolder dir;
    CsvRecorder real;
    // A path whose folder part is an existing file cannot be created.
    ASSERT_TRUE(test::TempFolder::write(dir.file(L"plain"), "x"));
    const std::wstring sep(1, FileSystem::separator());
    EXPECT_FALSE(real.open(dir.file(L"plain") + sep + L"rec.csv", kHeader, L"CH1_mV", 1.0));
}

TEST(CsvRecorder, OpeningAgainClosesThePreviousFile) {
    SinkScript first;
    SinkScript second;
    int opened = 0;
    // The opener hands out a sink on the first script for the first call and on the second script
    // after that.
    CsvRecorder recorder([&](const std::wstring&) -> std::unique_ptr<RecordSink> {
        return std::make_unique<test::ScriptedSink>(opened++ == 0 ? first : second);
    });
    ASSERT_TRUE(recorder.open(L"a.csv", {}, L"CH1_mV", 1.0));
    ASSERT_EQ(recorder.appendFrame({1}, 1000), Append::Written);
    // Reopening closes the first sink, resets the row count to 0 and takes the new path.
    ASSERT_TRUE(recorder.open(L"b.csv", {}, L"CH1_mV", 1.0));
    EXPECT_TRUE(first.closed);
    EXPECT_EQ(recorder.rows(), 0);
    EXPECT_EQ(recorder.path(), L"b.csv");
}

TEST(CsvRecorder, RowTextMatchesPrintf) {
    // The row format is "%lld,%.3f,%d\r\n", written without the C locale's separators.
    struct Case {
        std::int64_t index;
        double time;
        std::int32_t mv;
        const char* expected;
    };
    // The cases cover zero, a negative millivolt value, the edge of int32, the largest int64 index
    // and a time with sixteen integer digits.
    static const Case kCases[] = {
        {0, 0.0, 0, "0,0.000,0\r\n"},
        {1, 0.1, -1, "1,0.100,-1\r\n"},
        {3, 0.0005, 1000000, "3,0.001,1000000\r\n"},  // 0.0005 lies just above the tie
        {7, 2.0005, -2147483647, "7,2.001,-2147483647\r\n"},
        {9223372036854775807LL, 1e15, 5, "9223372036854775807,1000000000000000.000,5\r\n"},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::string out;
        CsvRecorder::formatRow(out, kCases[i].index, kCases[i].time, kCases[i].mv);
        char expected[128];
        std::snprintf(expected, sizeof expected, "%lld,%.3f,%d\r\n",
                      static_cast<long long>(kCases[i].index), kCases[i].time, kCases[i].mv);
        EXPECT_EQ(out, kCases[i].expected) << "row " << i;
        // Both the fixed text and the printf output must match, which also checks the table
        // itself.
        EXPECT_EQ(out, expected) << "row " << i << " against printf";
    }
}

TEST(CsvRecorder, RowsLongerThanTheReserveStillComeOutWhole) {
    // A 250-digit time column makes every row ten times the reserve per sample.
    SinkScript script;
    CsvRecorder recorder(test::openerFor(script));
    // An interval of 1e250 us gives times of about 250 digits from the second row on.
    ASSERT_TRUE(recorder.open(L"x.csv", {}, L"C_mV", 1e250));
    ASSERT_EQ(recorder.appendFrame(frameOf(600, -50), 1000), Append::Written);
    std::string expected = "\xEF\xBB\xBFn,t_us,C_mV\r\n";
    for (int i = 0; i < 600; ++i)
        CsvRecorder::formatRow(expected, i, i * 1e250, 1000);
    EXPECT_EQ(script.bytes, expected);
    EXPECT_EQ(script.writes, 2);  // the header, then one write for the frame
}

TEST(CsvRecorder, TimeColumnMatchesPrintfForManyIntervals) {
    // Intervals whose multiples land on or near the ties of three decimals, and ordinary ones.
    static const double kIntervals[] = {0.0005, 0.0015, 0.0025, 1e-7, 0.1,  1.0 / 3.0, 0.02,
                                        0.4,    20.0,   12.345, 1e6,  -0.5, 2.5e-4,    0.3};
    std::mt19937_64 rng(5);
    for (const double interval : kIntervals) {
        for (int n = 0; n < 3000; ++n) {
            // The first 1000 indices are consecutive, and the rest are random below 100000000.
            const std::int64_t index = n < 1000 ? n : static_cast<std::int64_t>(rng() % 100000000);
            const double time = static_cast<double>(index) * interval;
            std::string out;
            CsvRecorder::formatRow(out, index, time, 0);
            // 512 bytes hold the widest row here: 1e8 times 1e6 has fifteen integer digits.
            char expected[512];
            std::snprintf(expected, sizeof expected, "%lld,%.3f,0\r\n",
                          static_cast<long long>(index), time);
            // ASSERT stops at the first mismatch rather than reporting thousands of rows for the
            // same interval.
            ASSERT_EQ(out, expected) << "interval " << interval << " index " << index;
        }
    }
}

}  // namespace
}  // namespace zivra
