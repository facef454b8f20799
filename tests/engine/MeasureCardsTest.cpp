/*
 * Tests buildMeasureCards, which lays out the measurement strip. Stored cursor cards come first,
 * then duty, frequency, peak-to-peak and mean cards for one measured channel. That channel comes
 * from a device tab's view or from the virtual set of entries. The result also says whether the
 * strip is active and whether cursor cards stored for another tab should be dropped. Device views
 * supply ready PWM trackers and level results, while a virtual entry is measured afresh from its
 * samples through measureEntry. shownLevels and shownPwm reduce results to displayed integers, so
 * a caller can rebuild cards only when the display would change.
 */
#include "engine/MeasureCards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zivra {
namespace {

using Names = std::vector<std::wstring>;

struct Shown {
    std::wstring title;
    std::wstring value;
    bool operator==(const Shown&) const = default;
};

// gtest finds this PrintTo by argument lookup, so failures print titles and values as text.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << ::testing::PrintToString(s.title) << ": " << ::testing::PrintToString(s.value);
}

std::vector<Shown> shown(const std::vector<MeasureCard>& cards) {
    std::vector<Shown> out;
    for (const MeasureCard& c : cards)
        out.push_back({c.title, c.values.empty() ? L"<none>" : c.values.front()});
    return out;
}

PwmTracker validTracker(double duty, double frequency) {
    PwmTracker t;
    t.valid = true;
    t.duty = duty;
    t.frequency = frequency;
    return t;
}

MeasureCard cursorCard(const wchar_t* title) {
    return MeasureCard{title, {L"1 ms"}, 0xFF2196F3, false};
}

// A device tab with channels CH1, CH2, every measurement switched on.
struct DeviceFixture {
    Names names{L"CH1", L"CH2"};
    std::vector<PwmTracker> trackers{validTracker(12.5, 1000.0), validTracker(25.0, 1234.5)};
    // Switches are (measured channel, PWM, peak-to-peak, mean); channel 1 selects CH2 and its
    // 1234.5 Hz tracker.
    DeviceMeasureView view{MeasureSwitches{1, true, true, true}, names, trackers,
                           PeakMeanResult{true, 2000.0, -12.34}};
    std::vector<MeasureCard> cursors{cursorCard(L"光标A"), cursorCard(L"光标B")};

    MeasureCardInputs inputs() {
        MeasureCardInputs in;
        // The cursor cards are stored for the tab that is current, so they are kept.
        in.currentTab = 3;
        in.cursorCards = cursors;
        in.cursorCardsTab = 3;
        in.device = &view;
        return in;
    }
};

TEST(MeasureCards, CursorCardsThenDutyFrequencyPeakToPeakMean) {
    DeviceFixture f;
    const MeasureCardList list = buildMeasureCards(f.inputs());
    // 1234.5 Hz shows as 1.23 kHz, 2000 mV as 2.00 V and −12.34 mV as −12.3 mV.
    const std::vector<Shown> expected = {
        {L"光标A", L"1 ms"},        {L"光标B", L"1 ms"},        {L"CH2 占空比", L"25.00 %"},
        {L"CH2 频率", L"1.23 kHz"}, {L"CH2 峰峰值", L"2.00 V"}, {L"CH2 平均值", L"-12.3 mV"},
    };
    EXPECT_EQ(shown(list.cards), expected);
    ASSERT_EQ(list.cards.size(), 6u);
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(list.cards[i].color, 0xFF4CAF50u) << "card " << i;
        EXPECT_TRUE(list.cards[i].isMeasurement) << "card " << i;
    }
    EXPECT_FALSE(list.cards[0].isMeasurement);
    EXPECT_TRUE(list.active);
    EXPECT_FALSE(list.dropCursorCards);
}

TEST(MeasureCards, InvalidResultsShowPlaceholders) {
    DeviceFixture f;
    // Invalid tracker and level results still give all four cards, each with the -- placeholder.
    f.trackers[1].valid = false;
    f.view.levels.valid = false;
    const MeasureCardList list = buildMeasureCards(f.inputs());
    const std::vector<Shown> expected = {
        {L"光标A", L"1 ms"},  {L"光标B", L"1 ms"},    {L"CH2 占空比", L"--"},
        {L"CH2 频率", L"--"}, {L"CH2 峰峰值", L"--"}, {L"CH2 平均值", L"--"},
    };
    EXPECT_EQ(shown(list.cards), expected);
}

TEST(MeasureCards, SwitchesAndMissingChannels) {
    struct Case {
        const char* name;
        MeasureSwitches switches;
        Names names;
        std::size_t trackers;
        std::vector<Shown> expected;
    };
    // A measured channel outside the names, or a negative one, gives no cards. A missing tracker
    // drops only the duty and frequency cards. An empty name drops the level cards and leaves
    // titles with a leading space.
    const Case kCases[] = {
        {"all off", {0, false, false, false}, {L"CH1"}, 1, {}},
        {"PWM only",
         {0, true, false, false},
         {L"CH1"},
         1,
         {{L"CH1 占空比", L"12.50 %"}, {L"CH1 频率", L"1.00 kHz"}}},
        {"mean only", {0, false, false, true}, {L"CH1"}, 1, {{L"CH1 平均值", L"-12.3 mV"}}},
        {"peak-to-peak only", {0, false, true, false}, {L"CH1"}, 1, {{L"CH1 峰峰值", L"2.00 V"}}},
        {"measured channel missing", {4, true, true, true}, {L"CH1"}, 1, {}},
        {"no tracker yet", {0, true, true, false}, {L"CH1"}, 0, {{L"CH1 峰峰值", L"2.00 V"}}},
        {"empty name: no level cards",
         {0, true, true, true},
         {L""},
         1,
         {{L" 占空比", L"12.50 %"}, {L" 频率", L"1.00 kHz"}}},
        {"negative channel", {-1, true, true, true}, {L"CH1"}, 1, {}},
    };
    for (const Case& c : kCases) {
        // Each case builds its own view from its own switches, names and tracker count.
        const std::vector<PwmTracker> trackers(c.trackers, validTracker(12.5, 1000.0));
        const DeviceMeasureView view{c.switches, c.names, trackers,
                                     PeakMeanResult{true, 2000.0, -12.34}};
        MeasureCardInputs in;
        in.currentTab = 1;
        in.cursorCardsTab = 1;
        in.device = &view;
        EXPECT_EQ(shown(buildMeasureCards(in).cards), c.expected) << c.name;
    }
}

TEST(MeasureCards, CursorCardsOfAnotherDeviceAreDropped) {
    DeviceFixture f;
    MeasureCardInputs in = f.inputs();
    // The cards are stored for tab 5 while tab 3 is current, so the caller is told to drop them
    // and only the four measurement cards remain.
    in.cursorCardsTab = 5;
    MeasureCardList list = buildMeasureCards(in);
    EXPECT_TRUE(list.dropCursorCards);
    ASSERT_EQ(list.cards.size(), 4u);
    EXPECT_EQ(list.cards[0].title, L"CH2 占空比");

    // With the virtual set measured they stay, whoever they were stored for.
    ChannelModel entry;
    entry.name = L"合成1";
    const std::vector<ChannelModel> entries{entry};
    in = f.inputs();
    in.currentTab = kVirtualTab;
    in.cursorCardsTab = 5;
    in.device = nullptr;
    in.virtualEntries = entries;
    // On the virtual tab the cursor cards stay, and with the virtual switches left at their
    // defaults they are the only two cards.
    list = buildMeasureCards(in);
    EXPECT_FALSE(list.dropCursorCards);
    EXPECT_EQ(list.cards.size(), 2u);
}

TEST(MeasureCards, ActiveFlag) {
    ChannelModel entry;
    entry.name = L"合成1";
    const std::vector<ChannelModel> entries{entry};
    struct Case {
        const char* name;
        std::int32_t currentTab;
        bool pageShown;
        bool withEntries;
        bool active;
    };
    // Active needs no page over the strip, plus either a device tab being current (no device view
    // is set here) or a non-empty virtual set, whatever tab is current.
    const Case kCases[] = {
        {"device current", 2, false, false, true},
        {"device current under a page", 2, true, false, false},
        {"nothing current", kNoTab, false, false, false},
        {"virtual tab without entries", kVirtualTab, false, false, false},
        {"virtual set in use", kVirtualTab, false, true, true},
        {"virtual set with no tab current", kNoTab, false, true, true},
        {"virtual set under a page", kVirtualTab, true, true, false},
    };
    for (const Case& c : kCases) {
        MeasureCardInputs in;
        in.currentTab = c.currentTab;
        in.pageShown = c.pageShown;
        if (c.withEntries)
            in.virtualEntries = entries;
        EXPECT_EQ(buildMeasureCards(in).active, c.active) << c.name;
    }
}

TEST(MeasureCards, VirtualSetIsEvaluatedFreshOnItsClampedEntry) {
    ChannelModel playback;
    playback.name = L"rec.csv";
    ChannelModel synth;
    synth.name = L"合成1";
    synth.mvPerDiv = 1000;
    synth.sampleIntervalUs = 20.0;
    synth.pointsPerScreen = 600;
    // 10 high at 1 V, 30 low at -1 V: 25 %, 1250 Hz.
    for (int i = 0; i < 600; ++i)
        synth.samples.push_back(static_cast<std::int16_t>(i % 40 < 10 ? -50 : 50));
    const std::vector<ChannelModel> entries{playback, synth};

    MeasureCardInputs in;
    in.currentTab = kNoTab;
    // Channel 9 is past the two entries and is clamped to the last one, the synthetic entry.
    in.virtualSwitches = MeasureSwitches{9, true, true, true};
    in.virtualEntries = entries;
    // A period of 40 samples at 20 µs is 800 µs, so 1250 Hz. −50 is 1000 mV at 1000 mV/div, giving
    // a mean of (10·1000 − 30·1000)/40 = −500 mV.
    const std::vector<Shown> expected = {
        {L"合成1 占空比", L"25.00 %"},
        {L"合成1 频率", L"1.25 kHz"},
        {L"合成1 峰峰值", L"2.00 V"},
        {L"合成1 平均值", L"-500.0 mV"},
    };
    EXPECT_EQ(shown(buildMeasureCards(in).cards), expected);

    // The playback entry has no samples: placeholders.
    in.virtualSwitches.channel = 0;
    const std::vector<Shown> none = {
        {L"rec.csv 占空比", L"--"},
        {L"rec.csv 频率", L"--"},
        {L"rec.csv 峰峰值", L"--"},
        {L"rec.csv 平均值", L"--"},
    };
    EXPECT_EQ(shown(buildMeasureCards(in).cards), none);

    const EntryMeasurement m = measureEntry(synth);
    EXPECT_TRUE(m.pwm.valid);
    EXPECT_DOUBLE_EQ(m.pwm.duty, 25.0);
    EXPECT_DOUBLE_EQ(m.levels.peakToPeakMv, 2000.0);
}

TEST(MeasureCards, ShownValuesChangeOnlyAtDisplayResolution) {
    const PeakMeanResult a{true, 1234.54, -0.04};
    // Levels are kept in tenths of a millivolt, rounded: 1234.54 becomes 12345 and −0.04 becomes
    // 0, so 1234.51 and 0.04 give the same key.
    EXPECT_EQ(shownLevels(3, a), (ShownMeasurement{3, 1, 12345, 0}));
    EXPECT_EQ(shownLevels(3, a), shownLevels(3, PeakMeanResult{true, 1234.51, 0.04}));
    EXPECT_NE(shownLevels(3, a), shownLevels(4, a)) << "another device forces a rebuild";
    // Invalid results use −1 for both values, which differs from a default-built ShownMeasurement,
    // so comparing with one reports a change.
    EXPECT_EQ(shownLevels(3, PeakMeanResult{}), (ShownMeasurement{3, 0, -1, -1}));
    EXPECT_NE(shownLevels(3, PeakMeanResult{}), ShownMeasurement{}) << "first time differs";

    // Duty is kept in hundredths of a percent and frequency in whole hertz: 25.004 becomes 2500
    // and 999.6 becomes 1000.
    EXPECT_EQ(shownPwm(2, validTracker(25.004, 999.6)), (ShownMeasurement{2, 1, 2500, 1000}));
    EXPECT_EQ(shownPwm(2, PwmTracker{}), (ShownMeasurement{2, 0, -1, -1}));
    // Values far out of range are clamped to the fixed cap checked here instead of overflowing the
    // integer.
    EXPECT_EQ(shownPwm(2, validTracker(1e300, -1e300)).first, 9000000000000000000);
}

}  // namespace
}  // namespace zivra
