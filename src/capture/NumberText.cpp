#include "capture/NumberText.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace zivra {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// For a text that from_chars found out of range: whether its magnitude is huge (rather than
// tiny), from the position of its first significant digit and its exponent.
bool overflows(const char* p, const char* end, bool hex) {
    const char expMark = hex ? 'p' : 'e';
    long long position = 0;  // digits (hex: bits) before the point, minus leading zeros
    bool seenPoint = false;
    bool significant = false;
    for (; p < end; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        const int d = digitValue(*p, hex);
        if (d < 0)
            break;
        if (!significant && d != 0)
            significant = true;
        if (significant && !seenPoint)
            position += hex ? 4 : 1;
        if (!significant && seenPoint)
            position -= hex ? 4 : 1;
    }
    long long exponent = 0;
    if (p < end && (*p == expMark || *p == expMark - 32)) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return position + exponent > 0;
}

}  // namespace

std::size_t readNumber(const char* begin, const char* end, double& value) {
    value = 0;
    const char* p = begin;
    while (p < end && isSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // from_chars takes a minus sign of its own; strtod allows only one sign in all.
    if (p == end || *p == '+' || *p == '-')
        return 0;

    bool hex = false;
    const char* digits = p;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        hex = true;
        digits = p + 2;
        const bool hasDigit =
            digits < end &&
            (digitValue(*digits, true) >= 0 ||
             (*digits == '.' && digits + 1 < end && digitValue(digits[1], true) >= 0));
        if (!hasDigit) {
            // "0x" without hexadecimal digits reads as the 0 in front of the x.
            return static_cast<std::size_t>(p + 1 - begin);
        }
    }
    double v = 0;
    const auto r =
        std::from_chars(digits, end, v, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        if (hex)
            return static_cast<std::size_t>(p + 1 - begin);
        return 0;
    }
    if (r.ec == std::errc::result_out_of_range)
        v = overflows(digits, r.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    value = negative ? -v : v;
    return static_cast<std::size_t>(r.ptr - begin);
}

}  // namespace zivra
