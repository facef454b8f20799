/*
 * Records frames with Recording into a SinkScript or a real file, then reads them back with
 * CsvParser or CsvLoader. It checks that the channel name, interval, range and samples survive the
 * trip for every range in the table. It also checks CsvLoader's messages for files it cannot read,
 * and its fileNameOf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ScriptedSink.h"
#include "TempFolder.h"
#include "capture/CsvLoader.h"
#include "capture/CsvParser.h"
#include "capture/FileSystem.h"
#include "capture/Recording.h"
#include "common/TextConv.h"
#include "engine/Scales.h"

namespace zivra {
namespace {

// What a sample becomes after a trip through whole millivolts, which the loader keeps within
// +-1000 V.
std::int16_t quantised(std::int16_t sample, std::int32_t mvPerDiv) {
    // This follows a sample through the file: raw to whole millivolts, held within ±1,000,000 mV,
    // back to raw, then held within the int16 range.
    const std::int32_t mv = std::clamp(rawToMillivolts(sample, mvPerDiv), -1000000, 1000000);
    const std::int32_t raw = millivoltsToRaw(mv, mvPerDiv);
    return static_cast<std::int16_t>(std::clamp(raw, -32768, 32767));
}

TEST(RoundTrip, EveryRangeOfTheTable) {
    std::mt19937 rng(7);
    // kRangeCount and kRangeMvPerDiv come from engine/Scales.h.
    for (std::int32_t index = 0; index < kRangeCount; ++index) {
        const std::int32_t mvPerDiv = kRangeMvPerDiv[static_cast<std::size_t>(index)];
        RecordDevice device;
        device.ready = true;
        device.name = L"Scope";
        device.deviceNumber = 12;
        // Multiples of 0.25 print exactly with three decimals, so the loaded interval can be
        // compared with EXPECT_EQ.
        device.sampleIntervalUs = 0.25 * (index + 1);
        device.channels.resize(1);
        device.channels[0].name = L"通道1";
        device.channels[0].rangeIndex = index;

        test::SinkScript script;
        std::int32_t channel = 0;
        RecordStart start = Recording::startAt(device, channel, L"r.csv", test::openerFor(script));
        ASSERT_TRUE(start.recorder);
        std::vector<ChannelModel> frame = device.channels;
        std::vector<std::int16_t> all;
        for (int f = 0; f < 3; ++f) {
            frame[0].samples.clear();
            for (int i = 0; i < 600; ++i) {
                // The whole 16-bit span, the screen and the values near zero.
                const int kind = static_cast<int>(rng() % 3);
                // A third of the samples span the whole int16 range. The rest lie within ±200 or
                // within ±2, to exercise small values and rounding near zero.
                const auto v = kind == 0 ? static_cast<std::int16_t>(rng())
                               : kind == 1
                                   ? static_cast<std::int16_t>(static_cast<int>(rng() % 401) - 200)
                                   : static_cast<std::int16_t>(static_cast<int>(rng() % 5) - 2);
                frame[0].samples.push_back(v);
            }
            ASSERT_TRUE(Recording::appendFrame(*start.recorder, frame, channel).empty());
            all.insert(all.end(), frame[0].samples.begin(), frame[0].samples.end());
        }
        // Three frames of 600 samples give 1800 points.
        ASSERT_EQ(Recording::stop(*start.recorder), L"记录已保存: r.csv (1800 点)");

        CsvParser parser;
        PlaybackFile loaded;
        ASSERT_TRUE(parser.feed(script.bytes.data(), script.bytes.size()));
        ASSERT_TRUE(parser.finish(loaded)) << wideToUtf8(parser.message());
        EXPECT_EQ(loaded.channelName, L"通道1") << "range " << mvPerDiv;
        EXPECT_EQ(loaded.sampleIntervalUs, device.sampleIntervalUs) << "range " << mvPerDiv;
        EXPECT_EQ(loaded.mvPerDiv, mvPerDiv);
        ASSERT_EQ(loaded.samples.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(loaded.samples[i], quantised(all[i], mvPerDiv))
                << "range " << mvPerDiv << " sample " << i << " = " << all[i];
            // Within +-1000 V, whole millivolts move a sample by at most half a millivolt
            // (25 / mvPerDiv units) plus the rounding to whole units.
            if (std::abs(rawToMillivolts(all[i], mvPerDiv)) <= 1000000) {
                // One raw unit is mvPerDiv/50 mV, so half a millivolt is 25/mvPerDiv units, plus
                // 0.5 for rounding to whole units. At 10 mV/div the bound is 2.5 + 0.5 = 3 units.
                ASSERT_LE(std::abs(loaded.samples[i] - all[i]), 25.0 / mvPerDiv + 0.5)
                    << "range " << mvPerDiv << " sample " << i;
            }
        }
    }
}

// Here the file is a real one, with a non-ASCII name, and is read back with CsvLoader.
TEST(RoundTrip, ThroughARealFile) {
    test::TempFolder dir;
    RecordDevice device;
    device.ready = true;
    device.sampleIntervalUs = 20;
    device.channels.resize(1);
    device.channels[0].name = L"CH1";
    std::int32_t channel = 0;
    const std::wstring path = dir.file(L"记录.csv");
    RecordStart start = Recording::startAt(device, channel, path);
    ASSERT_TRUE(start.recorder);
    std::vector<ChannelModel> frame = device.channels;
    frame[0].samples = {-100, 0, 100, 7};
    ASSERT_TRUE(Recording::appendFrame(*start.recorder, frame, channel).empty());
    Recording::stop(*start.recorder);

    PlaybackFile loaded;
    std::wstring message;
    ASSERT_TRUE(CsvLoader::load(path, loaded, message)) << wideToUtf8(message);
    // fileName keeps only the last part of the path.
    EXPECT_EQ(loaded.fileName, L"记录.csv");
    EXPECT_EQ(loaded.channelName, L"CH1");
    EXPECT_EQ(loaded.samples, frame[0].samples);
    // For a 4-sample file the loaded window is 4 wide.
    EXPECT_EQ(loaded.windowWidth, 4);
}

TEST(CsvLoader, FilesThatCannotBeRead) {
    test::TempFolder dir;
    PlaybackFile kept;
    kept.channelName = L"old";
    std::wstring message;
    // A missing file and a folder give the same "cannot open" message. A file with no mV/div line
    // gives its own message.
    EXPECT_FALSE(CsvLoader::load(dir.file(L"missing.csv"), kept, message));
    EXPECT_EQ(message, L"打不开这个文件");
    message.clear();
    EXPECT_FALSE(CsvLoader::load(dir.path(), kept, message)) << "a folder";
    EXPECT_EQ(message, L"打不开这个文件");
    ASSERT_TRUE(test::TempFolder::write(dir.file(L"bad.csv"), "# 20 us/\n"));
    EXPECT_FALSE(CsvLoader::load(dir.file(L"bad.csv"), kept, message));
    EXPECT_EQ(message, L"缺少档位行（没有 mV/div）");
    // After any of these failures, the PlaybackFile passed in keeps its old contents.
    EXPECT_EQ(kept.channelName, L"old") << "a failed load leaves the record alone";
}

TEST(CsvLoader, FileNameIsTheLastComponent) {
    const std::wstring sep(1, FileSystem::separator());
    EXPECT_EQ(CsvLoader::fileNameOf(L"a" + sep + L"b" + sep + L"c.csv"), L"c.csv");
    EXPECT_EQ(CsvLoader::fileNameOf(L"c.csv"), L"c.csv");
    // A path that ends in a separator gives an empty file name.
    EXPECT_EQ(CsvLoader::fileNameOf(L"a" + sep), L"");
}

}  // namespace
}  // namespace zivra
