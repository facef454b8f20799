#pragma once
// A value type; used on the user-interface thread only.

#include <cstdint>
#include <string>

namespace zivra {

// What the user chose in the left panel that belongs to no device tab: the inputs and operation
// of the next synthesized channel, the inputs of the next XY channel (option indexes into the
// panel's source list, kept as chosen and clamped where used) and the record folder.
struct PanelSelections {
    std::int32_t synthA = 0;
    std::int32_t synthB = 0;
    std::int32_t synthOp = 0;  // 0 OR, 1 A-B, 2 A+B, 3 AND
    std::int32_t xyX = 0;
    std::int32_t xyY = 0;
    std::wstring recordDir;
};

}  // namespace zivra
