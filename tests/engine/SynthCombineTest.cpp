/*
 * Checks combineSynth and synthOpSymbol. combineSynth combines two channels sample by sample in
 * millivolts and returns a channel on A's range and time base. The cases cover add, subtract, OR
 * and AND, unknown operations, unequal lengths, missing ranges, clamping and millivolt saturation.
 */
#include "engine/SynthCombine.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zivra {
namespace {

// Builds a source channel at the given range with a 4 us interval and 700 points per screen,
// values that differ from the defaults so the copied time base is visible in the result.
ChannelModel channel(std::int32_t mvPerDiv, std::vector<std::int16_t> samples) {
    ChannelModel c;
    c.name = L"src";
    c.mvPerDiv = mvPerDiv;
    c.rangeIndex = rangeIndexOf(mvPerDiv);
    c.sampleIntervalUs = 4.0;
    c.pointsPerScreen = 700;
    c.samples = std::move(samples);
    return c;
}

SynthDef def(SynthOp op) {
    return SynthDef{op, {3, 0}, {4, 1}};
}

TEST(SynthCombine, Operations) {
    // OR and AND act on integer millivolts: 3 | 5 = 7 and 3 & 5 = 1, shown as -7 and -1 at 50
    // mV/div. In the clamp case each -30000 at 10 mV/div is 6000 mV; the 12000 mV sum would be
    // -60000 units and is clamped to -32000. In the saturation case each input saturates at the
    // int32 maximum, and their doubled sum still converts to -100 without wrapping.
    struct Case {
        const char* name;
        SynthOp op;
        ChannelModel a, b;
        std::vector<std::int16_t> expected;
    };
    // At 50 mV/div one unit is one millivolt (upside down).
    const std::vector<Case> cases = {
        {"add on A's scale: 1000 mV + 500 mV at 1 V/div",
         SynthOp::Add,
         channel(1000, {-50}),
         channel(500, {-50}),
         {-75}},
        {"OR of 3 mV and 5 mV", SynthOp::Or, channel(50, {-3}), channel(50, {-5}), {-7}},
        {"AND of 3 mV and 5 mV", SynthOp::And, channel(50, {-3}), channel(50, {-5}), {-1}},
        {"OR of negative millivolts", SynthOp::Or, channel(50, {4}), channel(50, {1}), {1}},
        {"A - B", SynthOp::Subtract, channel(50, {-3, 10}), channel(50, {-5, 10}), {2, 0}},
        {"an unknown operation gives 0",
         static_cast<SynthOp>(7),
         channel(50, {-3, 9}),
         channel(50, {-5, 1}),
         {0, 0}},
        {"B shorter than A counts as 0 mV",
         SynthOp::Add,
         channel(50, {-3, -4, -5}),
         channel(50, {-1}),
         {-4, -4, -5}},
        {"A shorter than B keeps A's length",
         SynthOp::Add,
         channel(50, {-3}),
         channel(50, {-1, -2, -3}),
         {-4}},
        {"beyond the screen: clamped, not wrapped",
         SynthOp::Add,
         channel(10, {-30000}),
         channel(10, {-30000}),
         {-32000}},
        {"and downwards", SynthOp::Subtract, channel(10, {30000}), channel(10, {-30000}), {32000}},
        {"B without a range counts as 0 mV",
         SynthOp::Add,
         channel(50, {-3}),
         channel(0, {-5}),
         {-3}},
        {"A without a range gives 0", SynthOp::Add, channel(0, {-3}), channel(50, {-5}), {0}},
        {"saturated millivolts do not overflow",
         SynthOp::Add,
         channel(std::numeric_limits<std::int32_t>::max(), {-32768}),
         channel(std::numeric_limits<std::int32_t>::max(), {-32768}),
         {-100}},
    };
    // The first case traced: -50 at 1000 mV/div is 1000 mV, -50 at 500 mV/div is 500 mV, and 1500
    // mV on A's 1000 mV/div is -75 units.
    for (const Case& c : cases) {
        const ChannelModel out = combineSynth(def(c.op), c.a, c.b, L"合成1");
        EXPECT_EQ(out.samples, c.expected) << c.name;
    }
}

// The result takes A's points per screen, interval, range and range index, but not zeroPos or
// samplesY, which stay at their defaults.
TEST(SynthCombine, TakesAsScaleAndTimeBase) {
    ChannelModel a = channel(200, {1, 2});
    a.zeroPos = 77;
    a.samplesY = {5};
    const ChannelModel out = combineSynth(def(SynthOp::Add), a, channel(500, {1, 2}), L"合成2");
    ChannelModel expected;
    expected.name = L"合成2";
    expected.pointsPerScreen = 700;
    expected.rangeIndex = 4;
    expected.sampleIntervalUs = 4.0;
    expected.mvPerDiv = 200;
    // Sample values are checked in Operations; copying them here limits this comparison to the
    // other fields.
    expected.samples = out.samples;
    EXPECT_EQ(out, expected);

    // Without samples in A: a default record with only the name.
    ChannelModel empty;
    empty.name = L"合成2";
    // An empty A gives a default record that carries only the name, even when B has samples.
    EXPECT_EQ(combineSynth(def(SynthOp::Add), channel(200, {}), channel(500, {1}), L"合成2"),
              empty);
}

TEST(SynthCombine, Symbols) {
    EXPECT_EQ(synthOpSymbol(SynthOp::Or), L"U");
    EXPECT_EQ(synthOpSymbol(SynthOp::Subtract), L"\u2212");
    EXPECT_EQ(synthOpSymbol(SynthOp::Add), L"+");
    EXPECT_EQ(synthOpSymbol(SynthOp::And), L"I");
    // An operation outside the enum, such as -1, gets the same minus sign as Subtract.
    EXPECT_EQ(synthOpSymbol(static_cast<SynthOp>(-1)), L"\u2212");
}

}  // namespace
}  // namespace zivra
