#pragma once
// A synthesized channel: two source channels combined sample by sample by one operation.
// Value types; owned by the virtual channel set on the user-interface thread.

#include <cstdint>

#include "engine/SynthSource.h"

namespace zivra {

// Stored as a plain number: values outside the four operations are possible and yield 0.
enum class SynthOp : std::int32_t {
    Or = 0,        // bitwise OR of the two millivolt values, shown as "U"
    Subtract = 1,  // A - B, shown as U+2212
    Add = 2,       // A + B, shown as "+"
    And = 3,       // bitwise AND of the two millivolt values, shown as "I"
};

struct SynthDef {
    SynthOp op = SynthOp::Or;
    SynthSource a;
    SynthSource b;

    friend bool operator==(const SynthDef&, const SynthDef&) = default;
};

}  // namespace zivra
