/*
 * Checks the cursor readout cards. Off gives none, voltage mode gives A, B and ΔV cards for one
 * display-list channel, and any other mode gives A, B, ΔT and 1/ΔT. Voltage values come from a
 * level's distance to the channel's zero at 50 units per division, scaled by mV per division. Time
 * values are microsecond positions printed in µs, ms or s, and cursorTimeUs turns a cursor
 * position into microseconds.
 */
#include "engine/Cursors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zivra {
namespace {

std::vector<std::wstring> titles(const std::vector<MeasureCard>& cards) {
    std::vector<std::wstring> out;
    for (const MeasureCard& c : cards)
        out.push_back(c.title);
    return out;
}

// Each card must carry exactly one value and not be a measurement; a card with no value yields an
// empty string, so the list comparison still runs.
std::vector<std::wstring> values(const std::vector<MeasureCard>& cards) {
    std::vector<std::wstring> out;
    for (const MeasureCard& c : cards) {
        EXPECT_EQ(c.values.size(), 1u) << "card " << c.values.size();
        out.push_back(c.values.empty() ? L"" : c.values.front());
        EXPECT_FALSE(c.isMeasurement);
    }
    return out;
}

ChannelModel channel(const wchar_t* name, std::int32_t zeroPos) {
    ChannelModel c;
    c.name = name;
    c.zeroPos = zeroPos;
    return c;
}

TEST(Cursors, OffGivesNoCards) {
    EXPECT_TRUE(cursorCards({}, kCursorOff, 10, 20, 150, 250, 1000, 0).empty());
}

TEST(Cursors, VoltageReadoutRelativeToTheZeroLine) {
    // With CH2 at zero 200 and 1000 mV/div, level 150 is one division above zero (+1.00 V) and 250
    // one below (-1.00 V).
    const std::vector<ChannelModel> list = {channel(L"CH1", 100), channel(L"CH2", 200)};
    const auto cards = cursorCards(list, kCursorVoltage, 0, 0, 150, 250, 1000, 1);
    EXPECT_EQ(titles(cards), (std::vector<std::wstring>{L"CH2 光标A", L"CH2 光标B", L"ΔV"}));
    EXPECT_EQ(values(cards), (std::vector<std::wstring>{L"1.00 V", L"-1.00 V", L"2.00 V"}));
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].color, 0xFF2196F3u);
    EXPECT_EQ(cards[1].color, 0xFFE8B33Au);
    EXPECT_EQ(cards[2].color, 0xFFC8CDD2u);

    // Small ranges print millivolts; B above A still gives a positive difference.
    const auto small = cursorCards(list, kCursorVoltage, 0, 0, 210, 190, 10, 0);
    EXPECT_EQ(values(small), (std::vector<std::wstring>{L"-22 mV", L"-18 mV", L"4 mV"}));
}

TEST(Cursors, VoltageReadoutWithoutTheChannel) {
    const std::vector<ChannelModel> list = {channel(L"CH1", 200)};
    // Position -1, position 1 (one past the single channel) and position 5 all miss the list, so
    // the titles drop the channel name and every value is --.
    for (const std::int32_t position : {-1, 1, 5}) {
        const auto cards = cursorCards(list, kCursorVoltage, 0, 0, 150, 250, 1000, position);
        EXPECT_EQ(titles(cards), (std::vector<std::wstring>{L"光标A", L"光标B", L"ΔV"}))
            << "position " << position;
        EXPECT_EQ(values(cards), (std::vector<std::wstring>{L"--", L"--", L"--"}))
            << "position " << position;
    }
}

TEST(Cursors, TimeReadout) {
    struct Case {
        double a;
        double b;
        std::vector<std::wstring> expected;
    };
    // Under 1000 µs values print as whole µs; from there they print as ms or s with two decimals,
    // and ΔT is the size of B minus A. A zero position reads --, and equal positions have no ΔT or
    // frequency. 1/1.6 s is 0.625 Hz, printed as 1 Hz.
    const Case kCases[] = {
        {100, 350, {L"100 µs", L"350 µs", L"250 µs", L"4 kHz"}},
        {3000, 1000, {L"3.00 ms", L"1.00 ms", L"2.00 ms", L"500 Hz"}},
        {1, 4, {L"1 µs", L"4 µs", L"3 µs", L"333.333 kHz"}},
        {500, 500, {L"500 µs", L"500 µs", L"--", L"--"}},
        {0, 0, {L"--", L"--", L"--", L"--"}},
        {0, 1600000, {L"--", L"1.60 s", L"1.60 s", L"1 Hz"}},
    };
    for (const Case& c : kCases) {
        const auto cards = cursorCards({}, kCursorTime, c.a, c.b, 150, 250, 1000, 0);
        EXPECT_EQ(titles(cards), (std::vector<std::wstring>{L"光标A", L"光标B", L"ΔT", L"1/ΔT"}));
        EXPECT_EQ(values(cards), c.expected) << "A " << c.a << " B " << c.b;
        ASSERT_EQ(cards.size(), 4u);
        EXPECT_EQ(cards[2].color, 0xFFC8CDD2u);
        EXPECT_EQ(cards[3].color, 0xFF4CAF50u);
    }
    // Any mode other than off and voltage reads time.
    EXPECT_EQ(cursorCards({}, 7, 100, 350, 0, 0, 0, 0).size(), 4u);
}

// A position is a part of 10000 of the screen: 3333 / 10000 × 600 × 20 µs = 3999.6 µs. A zero or
// negative interval, or zero points, gives 0.
TEST(Cursors, TimePositionsInMicroseconds) {
    EXPECT_DOUBLE_EQ(cursorTimeUs(3333, 600, 20.0), 3999.6);
    EXPECT_DOUBLE_EQ(cursorTimeUs(10000, 600, 20.0), 12000.0);
    EXPECT_EQ(cursorTimeUs(5000, 600, 0.0), 0.0);
    EXPECT_EQ(cursorTimeUs(5000, 600, -5.0), 0.0);
    EXPECT_EQ(cursorTimeUs(5000, 0, 20.0), 0.0);
}

}  // namespace
}  // namespace zivra
