/*
 * Builds a synthesized channel from two source records. Each sample of A and of B is turned into
 * millivolts on its own channel's range, so sources on different ranges combine in volts. The pair
 * is combined by the chosen operation, converted back into screen units on A's range, and clamped
 * to ±kSynthSampleLimit before narrowing to int16. synthOpSymbol supplies the matching label
 * symbol.
 */
#include "engine/SynthCombine.h"

#include <algorithm>

#include "engine/Scales.h"

namespace zivra {
namespace {

// 64 bits: two saturated 32-bit millivolt values may not fit their sum.
std::int64_t combine(SynthOp op, std::int32_t a, std::int32_t b) {
    switch (op) {
        case SynthOp::Or:
            return a | b;
        case SynthOp::Subtract:
            return static_cast<std::int64_t>(a) - b;
        case SynthOp::Add:
            return static_cast<std::int64_t>(a) + b;
        case SynthOp::And:
            return a & b;
    }
    // This is reached only for a stored number outside the four enumerators, which gives 0 mV.
    return 0;
}

}  // namespace

ChannelModel combineSynth(const SynthDef& def, const ChannelModel& a, const ChannelModel& b,
                          const std::wstring& name) {
    ChannelModel out;
    out.name = name;
    if (a.samples.empty())
        return out;
    out.pointsPerScreen = a.pointsPerScreen;
    out.rangeIndex = a.rangeIndex;
    out.sampleIntervalUs = a.sampleIntervalUs;
    out.mvPerDiv = a.mvPerDiv;
    out.samples.resize(a.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        const std::int32_t mvA = rawToMillivolts(a.samples[i], a.mvPerDiv);
        // B is read on its own mvPerDiv, not A's.
        const std::int32_t mvB =
            i < b.samples.size() ? rawToMillivolts(b.samples[i], b.mvPerDiv) : 0;
        const std::int32_t raw =
            millivoltsToRaw(static_cast<double>(combine(def.op, mvA, mvB)), a.mvPerDiv);
        // The clamp comes before the int16 cast. 3000 mV + 2000 mV at 100 mV/div gives -2500 units
        // and is kept, while a result of 40000 units becomes 32000.
        out.samples[i] =
            static_cast<std::int16_t>(std::clamp(raw, -kSynthSampleLimit, kSynthSampleLimit));
    }
    return out;
}

std::wstring synthOpSymbol(SynthOp op) {
    switch (op) {
        case SynthOp::Or:
            return L"U";
        case SynthOp::Add:
            return L"+";
        case SynthOp::And:
            return L"I";
        case SynthOp::Subtract:
            break;
    }
    return L"\u2212";
}

}  // namespace zivra
