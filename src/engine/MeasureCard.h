#pragma once
// One card of the measurement bar: a cursor readout or an automatic measurement. A value type;
// built and read on the user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

namespace zivra {

// Value colours of the cards (ARGB). 0 leaves the bar's default text colour.
inline constexpr std::uint32_t kMeasurementCardColor = 0xFF4CAF50;
inline constexpr std::uint32_t kCursorAColor = 0xFF2196F3;
inline constexpr std::uint32_t kCursorBColor = 0xFFE8B33A;
inline constexpr std::uint32_t kCursorDeltaColor = 0xFFC8CDD2;
inline constexpr std::uint32_t kCursorInverseColor = 0xFF4CAF50;

struct MeasureCard {
    std::wstring title;
    std::vector<std::wstring> values;  // value lines; the bar shows the first one that fits
    std::uint32_t color = 0;           // ARGB of the value text; 0 = the bar's default
    bool isMeasurement = false;        // measurement card (true) or cursor card (false)

    friend bool operator==(const MeasureCard&, const MeasureCard&) = default;
};

}  // namespace zivra
