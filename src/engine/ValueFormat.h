#pragma once
// Labels for ranges, time base, sample rate and measured values. The text is the same on every
// platform and in every locale: a full stop as decimal separator and printf-style %g/%d/%.Nf
// digits. Pure functions; callable from any thread.

#include <cstdint>
#include <string>

namespace zivra {

// Stands for a value that is not available, wherever values are shown.
inline constexpr wchar_t kPlaceholder[] = L"--";

// "10 mV/div" ... "500 mV/div", "1 V/div" ... "500 V/div"; "--" outside 0 to 14.
std::wstring formatRange(std::int32_t index);

// "500 ns/div", "50 µs/div", "2.5 ms/div", "1 s/div"; "--" when not positive.
std::wstring formatTimePerDiv(double us);

// "500 Sa/s", "20 kSa/s", "1 MSa/s"; "--" when not positive.
std::wstring formatSampleRate(double sps);

// "12.50 %".
std::wstring formatPercent(double percent);

// "999.9 Hz", "1.00 kHz".
std::wstring formatFrequency(double hz);

// "-999.0 mV", "1.00 V"; zero (also negative zero) is "0.0 mV".
std::wstring formatMillivolts(double mv);

// "-999 mV", "-1.00 V".
std::wstring formatMillivoltsInt(std::int32_t mv);

// "0.5 µs", "1.00 ms", "2.00 s"; "--" when not positive.
std::wstring formatMicroseconds(double us);

// The cursors' 1/ΔT readout: "4 kHz", "333.333 kHz", "500 Hz"; "--" when not positive.
std::wstring formatCursorFrequency(double hz);

}  // namespace zivra
