#pragma once
// Pure functions; any thread.
//
// Device-independent sizes become pixels the way Win32's MulDiv does it, so that a portable
// layout computes exactly the pixel a window will use at 96, 120, 144 or 192 DPI.

#include <cstdint>

namespace zivra {

// value * numerator / denominator in 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit an int (MulDiv's failure value).
int mulDiv(int value, int numerator, int denominator);

// A device-independent size at dpi: mulDiv(value, dpi, 96), with 0 read as 96.
int scaleForDpi(int value, unsigned dpi);

}  // namespace zivra
