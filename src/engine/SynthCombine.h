#pragma once
// The samples of a synthesized channel and the operation symbols of its labels. Pure
// functions; callable from any thread.

#include <string>

#include "engine/ChannelModel.h"
#include "engine/SynthDef.h"

namespace zivra {

// Synthesized samples stay within this many screen units either way instead of wrapping.
inline constexpr std::int32_t kSynthSampleLimit = 32000;

// A combined with B on A's scale and time base: for every sample of A, the millivolts of A and
// of B at the same index (0 mV where B has none) combined by def.op, back in screen units of A.
// A record without samples (and named name) when A has none.
ChannelModel combineSynth(const SynthDef& def, const ChannelModel& a, const ChannelModel& b,
                          const std::wstring& name);

// "U", "−" (U+2212), "+", "I"; "−" for any other value.
std::wstring synthOpSymbol(SynthOp op);

}  // namespace zivra
