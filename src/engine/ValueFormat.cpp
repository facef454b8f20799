#include "engine/ValueFormat.h"

#include <cmath>
#include <cstddef>
#include <cwchar>

#include "engine/Scales.h"

// mingw-w64 must route swprintf to its C99 printf (libstdc++ turns this on for C++): msvcrt's
// own writes three-digit exponents ("1e+005") and rounds exact ties differently from glibc.
#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "ValueFormat.cpp needs __USE_MINGW_ANSI_STDIO=1 on mingw-w64"
#endif

namespace zivra {
namespace {

// Buffer sizes in wide characters, one per formatter family.
constexpr std::size_t kShortText = 32;
constexpr std::size_t kLongText = 48;

bool isNumberChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
           c == L'+' || c == L'-';
}

// Every label is "<number> <unit>". printf writes the number with the current C locale's
// decimal separator, which may be a comma or a multi-character mark; whatever sits between
// the digits of the number becomes one full stop.
std::wstring normalizeNumber(const wchar_t* text, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    std::size_t i = 0;
    for (; i < length && text[i] != L' '; ++i) {
        if (isNumberChar(text[i])) {
            out.push_back(text[i]);
        } else if (out.empty() || out.back() != L'.') {
            out.push_back(L'.');
        }
    }
    out.append(text + i, length - i);
    return out;
}

// Formats into a fixed buffer of N wide characters. A text that would not fit is reported as
// not available instead of being cut off mid-number (glibc returns -1 then, mingw-w64 the
// length it would have needed).
template <std::size_t N, typename... Args>
std::wstring printTo(const wchar_t* format, Args... args) {
    wchar_t buffer[N];
    const int n = std::swprintf(buffer, N, format, args...);
    if (n < 0 || static_cast<std::size_t>(n) >= N)
        return kPlaceholder;
    return normalizeNumber(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::wstring formatRange(std::int32_t index) {
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kRangeCount)) {
        return kPlaceholder;
    }
    const std::int32_t v = kRangeMvPerDiv[static_cast<std::size_t>(index)];
    if (v < 1000)
        return printTo<kShortText>(L"%d mV/div", v);
    return printTo<kShortText>(L"%g V/div", v / 1000.0);
}

// Infinite values are not available either: "inf s/div" is no time base.
std::wstring formatTimePerDiv(double us) {
    if (!(us > 0) || std::isinf(us))
        return kPlaceholder;
    if (us >= 1000000.0)
        return printTo<kLongText>(L"%g s/div", us / 1000000.0);
    if (us >= 1000.0)
        return printTo<kLongText>(L"%g ms/div", us / 1000.0);
    if (us >= 1.0)
        return printTo<kLongText>(L"%g \u00B5s/div", us);
    return printTo<kLongText>(L"%g ns/div", us * 1000.0);
}

std::wstring formatSampleRate(double sps) {
    if (!(sps > 0) || std::isinf(sps))
        return kPlaceholder;
    if (sps >= 1000000.0)
        return printTo<kLongText>(L"%g MSa/s", sps / 1000000.0);
    if (sps >= 1000.0)
        return printTo<kLongText>(L"%g kSa/s", sps / 1000.0);
    return printTo<kLongText>(L"%g Sa/s", sps);
}

// A measurement that produced NaN or infinity has no value to show; printf's "nan"/"inf"
// spelling also differs between C libraries.
std::wstring formatPercent(double percent) {
    if (!std::isfinite(percent))
        return kPlaceholder;
    return printTo<kShortText>(L"%.2f %%", percent);
}

std::wstring formatFrequency(double hz) {
    if (!std::isfinite(hz))
        return kPlaceholder;
    if (hz < 1000.0)
        return printTo<kShortText>(L"%.1f Hz", hz);
    return printTo<kShortText>(L"%.2f kHz", hz / 1000.0);
}

std::wstring formatMillivolts(double mv) {
    if (!std::isfinite(mv))
        return kPlaceholder;
    if (mv == 0)
        return printTo<kShortText>(L"%.1f mV", 0.0);  // also for -0.0
    if (mv >= 1000.0 || mv <= -1000.0)
        return printTo<kShortText>(L"%.2f V", mv / 1000.0);
    return printTo<kShortText>(L"%.1f mV", mv);
}

std::wstring formatMillivoltsInt(std::int32_t mv) {
    if (mv >= 1000 || mv <= -1000)
        return printTo<kShortText>(L"%.2f V", mv / 1000.0);
    return printTo<kShortText>(L"%d mV", static_cast<int>(mv));
}

std::wstring formatMicroseconds(double us) {
    if (!(us > 0) || std::isinf(us))
        return kPlaceholder;
    if (us >= 1000000.0)
        return printTo<kLongText>(L"%.2f s", us / 1000000.0);
    if (us >= 1000.0)
        return printTo<kLongText>(L"%.2f ms", us / 1000.0);
    return printTo<kLongText>(L"%g \u00B5s", us);
}

std::wstring formatCursorFrequency(double hz) {
    if (!(hz > 0) || std::isinf(hz))
        return kPlaceholder;
    if (hz >= 1000.0)
        return printTo<kLongText>(L"%g kHz", hz / 1000.0);
    return printTo<kLongText>(L"%.0f Hz", hz);
}

}  // namespace zivra
