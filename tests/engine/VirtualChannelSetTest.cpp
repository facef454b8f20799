/*
 * Tests VirtualChannelSet, which lists a loaded recording, synthesized channels and XY channels as
 * one numbered sequence of entries and resolves their sources through callbacks. FakeDevices keeps
 * ChannelModel records keyed by tab and channel index and hands out the resolver and name lookup
 * that the set calls. recording builds PlaybackFile values whose samples form a ramp. The tests
 * cover naming and ordering, per-entry zeros and ranges, combined and XY channels, labels, removal
 * when a device goes, loading and unloading a recording, and when measurement cards change.
 */
#include "engine/VirtualChannelSet.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "TempFolder.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

// Device channels by (tab id, channel index), as the main window's resolver finds them.
class FakeDevices {
  public:
    // Fills the record the way a device tab would: the range index with its mV/div from
    // rangeMvPerDiv and a fixed 10 µs interval. Adding an existing key overwrites that record, and
    // the returned reference stays valid until the key is removed.
    ChannelModel& add(std::int32_t tab, std::int32_t index, std::wstring name,
                      std::int32_t rangeIndex, std::vector<std::int16_t> samples) {
        ChannelModel& c = channels_[{tab, index}];
        c.name = std::move(name);
        c.rangeIndex = rangeIndex;
        c.mvPerDiv = rangeMvPerDiv(rangeIndex);
        c.sampleIntervalUs = 10;
        c.samples = std::move(samples);
        return c;
    }
    // Drops every channel of one tab, so later resolver and name calls for that tab fail.
    void remove(std::int32_t tab) {
        std::erase_if(channels_, [&](auto& e) { return e.first.first == tab; });
    }
    // The lambda captures this, so the FakeDevices must outlive any set holding the resolver. It
    // fails for a null out or an unknown key and otherwise copies the whole record.
    VirtualChannelSet::Resolver resolver() {
        return [this](const SynthSource& s, ChannelModel* out) {
            const auto it = channels_.find({s.deviceId, s.channelIndex});
            if (!out || it == channels_.end())
                return false;
            *out = it->second;
            return true;
        };
    }
    // Returns nullopt for an unknown key; entryLabel shows "?" for that case, as the Labels test
    // expects.
    VirtualChannelSet::DeviceChannelName names() {
        return [this](const SynthSource& s) -> std::optional<std::wstring> {
            const auto it = channels_.find({s.deviceId, s.channelIndex});
            if (it == channels_.end())
                return std::nullopt;
            return it->second.name;
        };
    }

  private:
    std::map<std::pair<std::int32_t, std::int32_t>, ChannelModel> channels_;
};

// Sample i holds the value i, so a cloud's x values reveal which part of the recording was used.
// The window covers at most 600 samples.
PlaybackFile recording(std::wstring fileName, std::int32_t count, std::int32_t mvPerDiv = 500) {
    PlaybackFile f;
    f.fileName = std::move(fileName);
    f.channelName = L"CH1";
    f.sampleIntervalUs = 20;
    f.mvPerDiv = mvPerDiv;
    for (std::int32_t i = 0; i < count; ++i)
        f.samples.push_back(static_cast<std::int16_t>(i));
    f.windowWidth = std::min(count, 600);
    return f;
}

class VirtualChannelSetTest : public ::testing::Test {
  protected:
    // Tab 3 has a 1 V/div channel and a 500 mV/div channel of different lengths; tab 4 has a full
    // 600-sample frame at range index 2.
    void SetUp() override {
        devices.add(3, 0, L"CH1", 6, {-50, -50});
        devices.add(3, 1, L"CH2", 5, {-50, -100, 0});
        devices.add(4, 0, L"CH1", 2, std::vector<std::int16_t>(600, 7));
        set.setResolver(devices.resolver());
    }
    // devices is declared before set, so it is destroyed after the set that holds its resolver.
    FakeDevices devices;
    VirtualChannelSet set;
};

// The recording is always entry 0, then synthesized entries, then XY entries, whatever order they
// were added in, and names count within each kind. Out-of-range indices give an empty name.
// channelList names the recording by its channel name, CH1, while measuredEntries uses the file
// name.
TEST_F(VirtualChannelSetTest, EntriesAreNumberedRecordingSynthesizedThenXy) {
    EXPECT_EQ(set.entryCount(), 0);
    set.addSynth(SynthOp::Add, {3, 0}, {3, 1});
    set.addXy({3, 0}, {4, 0});
    set.addSynth(SynthOp::Or, {4, 0}, {3, 1});
    EXPECT_EQ(set.entryCount(), 3);
    EXPECT_EQ(set.entryName(0), L"合成1");
    EXPECT_EQ(set.entryName(1), L"合成2");
    EXPECT_EQ(set.entryName(2), L"XY1");
    set.setPlayback(recording(L"rec.csv", 100));
    EXPECT_EQ(set.entryCount(), 4);
    EXPECT_EQ(set.entryName(0), L"rec.csv");
    EXPECT_EQ(set.entryName(1), L"合成1");
    EXPECT_EQ(set.entryName(3), L"XY1");
    EXPECT_EQ(set.entryName(4), L"");
    EXPECT_EQ(set.entryName(-1), L"");
    std::vector<std::wstring> names;
    for (const ChannelModel& c : set.channelList())
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"CH1", L"合成1", L"合成2", L"XY1"}));
    std::vector<std::wstring> measuredNames;
    for (const ChannelModel& c : set.measuredEntries())
        measuredNames.push_back(c.name);
    EXPECT_EQ(measuredNames, (std::vector<std::wstring>{L"rec.csv", L"合成1", L"合成2", L"XY1"}));
}

// setZero ignores XY entries and out-of-range indices, and zeroOf reports -1 for no zero. The
// recording's range index comes from its mV/div when that is in the table and is 6 otherwise. A
// synthesized entry takes source A's range index and an XY entry source X's.
TEST_F(VirtualChannelSetTest, ZerosAndRanges) {
    set.setPlayback(recording(L"rec.csv", 100, 1500));
    set.addSynth(SynthOp::Add, {3, 1}, {3, 0});
    set.addXy({4, 0}, {3, 0});
    EXPECT_EQ(set.zeroOf(0), -1);
    set.setZero(0, 120);
    set.setZero(1, 240);
    set.setZero(2, 300);  // XY channels keep no zero
    set.setZero(9, 300);
    EXPECT_EQ(set.zeroOf(0), 120);
    EXPECT_EQ(set.zeroOf(1), 240);
    EXPECT_EQ(set.zeroOf(2), -1);
    EXPECT_EQ(set.zeroOf(9), -1);
    EXPECT_EQ(set.entryRangeIndex(0), 6);  // 1500 mV/div is no range of the table
    EXPECT_EQ(set.entryRangeIndex(1), 5);  // source A
    EXPECT_EQ(set.entryRangeIndex(2), 2);  // source X
    // Loading again resets the recording's zero.
    set.setPlayback(recording(L"b.csv", 10, 500));
    EXPECT_EQ(set.zeroOf(0), -1);
    EXPECT_EQ(set.entryRangeIndex(0), 5);
}

// A is at 1 V/div and B at 500 mV/div, so B's samples are halved onto A's scale before adding.
// Sample 0 is -50 + (-25) = -75 and sample 1 is -50 + (-50) = -100. The output is as long as the
// shorter source.
TEST_F(VirtualChannelSetTest, SynthesizedEntryCombinesItsResolvedSources) {
    set.addSynth(SynthOp::Add, {3, 0}, {3, 1});
    const ChannelModel c = set.entryChannel(0);
    EXPECT_EQ(c.name, L"合成1");
    EXPECT_EQ(c.mvPerDiv, 1000);
    // 1000 + 500 mV, 1000 + 1000 mV on A's 1 V/div; B's third sample has no partner in A.
    EXPECT_EQ(c.samples, (std::vector<std::int16_t>{-75, -100}));

    // A source whose tab is gone: a record without samples, still named.
    set.addSynth(SynthOp::Add, {9, 0}, {3, 1});
    // Tab 9 does not exist, so resolution fails; the entry keeps its name but has no samples. An
    // index past the end gives a default ChannelModel.
    const ChannelModel gone = set.entryChannel(1);
    EXPECT_EQ(gone.name, L"合成2");
    EXPECT_TRUE(gone.samples.empty());
    EXPECT_EQ(set.entryChannel(5), ChannelModel{});
}

TEST_F(VirtualChannelSetTest, XyEntryCarriesTheCloudAndBothScales) {
    set.addXy({4, 0}, {3, 1});
    set.setXyOrigin(0, 100, 150);
    // appendXy takes the tab whose frame just arrived, and tab 3 feeds source Y. Pairs stop at the
    // shorter source: 3 samples of Y against 600 of X.
    set.appendXy(3);
    const ChannelModel c = set.entryChannel(0);
    EXPECT_EQ(c.name, L"XY1");
    EXPECT_EQ(c.samples, (std::vector<std::int16_t>{7, 7, 7}));
    EXPECT_EQ(c.samplesY, (std::vector<std::int16_t>{-50, -100, 0}));
    // pointsPerScreen follows the cloud's count. mvPerDiv and rangeIndex come from source X's
    // range 2, and mvPerDivY comes from source Y.
    EXPECT_EQ(c.pointsPerScreen, 3);
    EXPECT_EQ(c.mvPerDiv, 50);
    EXPECT_EQ(c.rangeIndex, 2);
    EXPECT_EQ(c.mvPerDivY, 500);
    EXPECT_EQ(c.xyOriginX, 100);
    EXPECT_EQ(c.xyOriginY, 150);
    // Frames of a device that feeds neither source change nothing.
    set.appendXy(5);
    EXPECT_EQ(set.cloud(0).count, 3);
    // A cloud fed by devices keeps its points across frames.
    set.appendXy(4);
    EXPECT_EQ(set.cloud(0).count, 6);
}

TEST_F(VirtualChannelSetTest, XyOfTheRecordingFollowsItsWindow) {
    set.setPlayback(recording(L"rec.csv", 5000));
    // Source {0, 0} names the recording.
    set.addXy({0, 0}, {4, 0});
    // Filled at once from the recording's window (600 samples) and the device's frame.
    EXPECT_EQ(set.cloud(0).count, 600);
    EXPECT_EQ(set.cloud(0).xValues().front(), 0);
    // Moving the window does not refill anything by itself. refillXy replaces the cloud with the
    // window starting at offset 1000, whose first sample is 1000 by the ramp.
    set.playback()->windowOffset = 1000;
    set.refillXy();
    EXPECT_EQ(set.cloud(0).count, 600);
    EXPECT_EQ(set.cloud(0).xValues().front(), 1000);
    // Device frames feed it as well.
    set.appendXy(4);
    // 600 held pairs plus 600 from tab 4's frame exceed the ring, so count stops at its capacity
    // of 1024.
    EXPECT_EQ(set.cloud(0).count, 1024);
}

// A label joins the entry name and its source names with an ideographic space. Source {0, 0} shows
// the recording's file name, a missing device shows "?", and subtraction prints as U+2212.
TEST_F(VirtualChannelSetTest, Labels) {
    set.setPlayback(recording(L"rec.csv", 10));
    set.addSynth(SynthOp::Add, {3, 0}, {3, 1});
    set.addSynth(SynthOp::Subtract, {0, 0}, {7, 0});
    set.addXy({3, 1}, {0, 0});
    const auto names = devices.names();
    EXPECT_EQ(set.entryLabel(0, names), L"rec.csv");
    EXPECT_EQ(set.entryLabel(1, names), L"合成1\u3000CH1 + CH2");
    EXPECT_EQ(set.entryLabel(2, names), L"合成2\u3000rec.csv \u2212 ?");
    EXPECT_EQ(set.entryLabel(3, names), L"XY1\u3000X CH2 / Y rec.csv");
}

// removeAllUsing(4) removes the first synthesized entry and the first XY entry. The zero set on
// entry 1, the second synthesized one, moves with it to index 0.
TEST_F(VirtualChannelSetTest, RemovingADeviceRemovesWhatUsesIt) {
    set.addSynth(SynthOp::Add, {3, 0}, {4, 0});  // uses 4
    set.addSynth(SynthOp::Add, {3, 0}, {3, 1});
    set.addXy({4, 0}, {3, 0});  // uses 4
    set.addXy({3, 1}, {3, 0});
    set.setZero(1, 222);
    set.removeAllUsing(4);
    EXPECT_EQ(set.synthCount(), 1);
    EXPECT_EQ(set.xyCount(), 1);
    // Later entries move down and are renumbered; the zero goes with its entry.
    EXPECT_EQ(set.synth(0).b, (SynthSource{3, 1}));
    EXPECT_EQ(set.zeroOf(0), 222);
    EXPECT_EQ(set.entryName(1), L"XY1");
    EXPECT_EQ(set.xySourceX(0), (SynthSource{3, 1}));
    set.removeSynth(0);
    set.removeXy(0);
    // No XY entry is left, so removeXy(3) has nothing to remove and the count stays at zero.
    set.removeXy(3);
    EXPECT_EQ(set.entryCount(), 0);
}

// Loading a recording inserts entry 0, so cursorChannel and measure.channel shift up by one.
// Unloading shifts them back and drops synthesized entries that refer to the recording.
TEST_F(VirtualChannelSetTest, LoadingAndUnloadingMoveTheSelections) {
    set.addSynth(SynthOp::Add, {3, 0}, {3, 1});
    set.addSynth(SynthOp::Add, {0, 0}, {3, 1});  // refers to a recording that is not there
    set.cursorChannel = 1;
    set.measure.channel = 0;

    test::TempFolder dir;
    ASSERT_TRUE(test::TempFolder::write(dir.file(L"a.csv"),
                                        "# 20 us/\n# 500 mV/div\nn,t,CH3_mV\n0,0,500\n1,20,0\n"));
    std::wstring message;
    ASSERT_TRUE(set.loadPlayback(dir.file(L"a.csv"), message)) << wideToUtf8(message);
    EXPECT_EQ(set.entryName(0), L"a.csv");
    EXPECT_EQ(set.cursorChannel, 2);
    EXPECT_EQ(set.measure.channel, 1);
    EXPECT_EQ(set.entryChannel(0).samples, (std::vector<std::int16_t>{-50, 0}));

    // A failed load keeps the recording and the selections.
    EXPECT_FALSE(set.loadPlayback(dir.file(L"missing.csv"), message));
    // A missing file fails with this message and changes nothing.
    EXPECT_EQ(message, L"打不开这个文件");
    EXPECT_EQ(set.entryName(0), L"a.csv");
    // Replacing the recording does not move them again.
    set.setPlayback(recording(L"b.csv", 50));
    EXPECT_EQ(set.cursorChannel, 2);

    // The zero set on the recording is not carried to the next one: after unload and reload, entry
    // 0 reports -1.
    set.setZero(0, 99);
    set.unloadPlayback();
    EXPECT_FALSE(set.hasPlayback());
    EXPECT_EQ(set.cursorChannel, 1);
    EXPECT_EQ(set.measure.channel, 0);
    EXPECT_EQ(set.synthCount(), 1) << "the channel on the recording goes with it";
    // The remaining entry is the one built on tab 3 only.
    EXPECT_EQ(set.synth(0).a, (SynthSource{3, 0}));
    set.setPlayback(recording(L"c.csv", 50));
    EXPECT_EQ(set.zeroOf(0), -1);
    set.unloadPlayback();
    set.unloadPlayback();  // nothing loaded: no change
    EXPECT_EQ(set.cursorChannel, 1);
    EXPECT_EQ(set.measure.channel, 0);
}

// measurementChanged reports whether the cards would show something different from the last call,
// so a second call on the same state returns false. With no entries or no switch on, nothing is
// reported. The test treats tabs -1 and 0 alike and tab 3 as a device tab.
TEST_F(VirtualChannelSetTest, MeasurementCardsChangeOnlyWithWhatTheyShow) {
    EXPECT_FALSE(set.measurementChanged(-1)) << "empty set";
    set.setPlayback(recording(L"rec.csv", 100));
    EXPECT_FALSE(set.measurementChanged(-1)) << "no switch on";
    set.measure.peakToPeakOn = true;
    EXPECT_FALSE(set.measurementChanged(3)) << "a device tab is current";
    EXPECT_TRUE(set.measurementChanged(-1));
    EXPECT_TRUE(set.measurementChanged(0) == false) << "same values";
    set.playback()->samples[0] = -1000;  // a new extreme in the window
    EXPECT_TRUE(set.measurementChanged(0));
    set.measure.channel = 7;  // clamped to the last entry, the same one here
    EXPECT_FALSE(set.measurementChanged(0));
    set.addSynth(SynthOp::Add, {3, 0}, {3, 1});
    EXPECT_TRUE(set.measurementChanged(0)) << "the clamped channel is now another entry";
    set.measure.pwmOn = true;
    EXPECT_TRUE(set.measurementChanged(0)) << "duty and frequency appear";
    EXPECT_FALSE(set.measurementChanged(0));
}

}  // namespace
}  // namespace zivra
