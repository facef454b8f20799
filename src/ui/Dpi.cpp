// Pure functions; any thread.
#include "ui/Dpi.h"

#include <cstdlib>
#include <limits>

namespace zivra {

int mulDiv(int value, int numerator, int denominator) {
    // A zero denominator gives MulDiv's failure value instead of a division.
    if (denominator == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    // Rounding works on magnitudes: half the divisor is added before truncating, so 3 * 1 / 2
    // gives 2 and -3 * 1 / 2 gives -2.
    const std::int64_t absProduct = std::llabs(product);
    const std::int64_t absDenominator = std::llabs(static_cast<std::int64_t>(denominator));
    const std::int64_t rounded = (absProduct + absDenominator / 2) / absDenominator;
    const std::int64_t result = negative ? -rounded : rounded;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(result);
}

int scaleForDpi(int value, unsigned dpi) {
    // At 144 DPI a size of 10 becomes 15.
    return mulDiv(value, static_cast<int>(dpi ? dpi : 96), 96);
}

}  // namespace zivra
