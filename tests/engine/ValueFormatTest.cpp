/*
 * Table-driven tests of the value formatters that turn range indices, time bases, sample rates,
 * percentages, frequencies, voltages and durations into wide display strings. Each case table goes
 * through expectTable, which calls one formatter per row and reports the row number and input on a
 * mismatch. The cases pin the inclusive unit thresholds, the placeholder returned for invalid or
 * out-of-range input, and the rounding of fixed-precision output. A fixture switches the C locale
 * to a comma-decimal one to check that every formatter still prints a full stop.
 */
#include "engine/ValueFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

namespace zivra {
namespace {

// Shared non-finite inputs; every table that feeds them expects the placeholder back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row holds an input and the exact wide text expected; IntCase is the same for 32-bit integer
// inputs.
struct DoubleCase {
    double value;
    const wchar_t* expected;
};

struct IntCase {
    std::int32_t value;
    const wchar_t* expected;
};

// N is deduced from the array, so a row added to a table is tested with no other change, and the
// row index in the message locates the failing case.
template <typename Case, std::size_t N, typename Formatter>
void expectTable(const Case (&cases)[N], Formatter format, const char* name) {
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(format(cases[i].value), std::wstring(cases[i].expected))
            << name << " row " << i << " (input " << cases[i].value << ")";
    }
}

TEST(ValueFormat, PlaceholderIsTwoHyphens) {
    EXPECT_EQ(std::wstring(kPlaceholder), L"--");
}

TEST(ValueFormat, RangeLabels) {
    // Indices 0 to 14 follow a 1-2-5 sequence from 10 mV to 500 V per division; anything outside,
    // including both int32 extremes, yields the placeholder.
    static constexpr IntCase kCases[] = {
        {0, L"10 mV/div"},
        {1, L"20 mV/div"},
        {2, L"50 mV/div"},
        {3, L"100 mV/div"},
        {4, L"200 mV/div"},
        {5, L"500 mV/div"},
        {6, L"1 V/div"},
        {7, L"2 V/div"},
        {8, L"5 V/div"},
        {9, L"10 V/div"},
        {10, L"20 V/div"},
        {11, L"50 V/div"},
        {12, L"100 V/div"},
        {13, L"200 V/div"},
        {14, L"500 V/div"},
        {15, L"--"},
        {-1, L"--"},
        {std::numeric_limits<std::int32_t>::min(), L"--"},
        {std::numeric_limits<std::int32_t>::max(), L"--"},
    };
    expectTable(kCases, formatRange, "formatRange");
}

TEST(ValueFormat, TimePerDivisionPicksTheUnitAtInclusiveThresholds) {
    // Input is in microseconds, so 0.5 becomes 500 ns and 2500 becomes 2.5 ms. Zero, negative
    // zero, negatives and non-finite values give the placeholder. The exact values 1, 1000 and 1e6
    // already switch unit. The number is printed %g-style, so 1234567 µs keeps six significant
    // digits and very small or large results go to exponent form.
    static constexpr DoubleCase kCases[] = {
        {0.5, L"500 ns/div"},
        {50.0, L"50 \u00B5s/div"},
        {2500.0, L"2.5 ms/div"},
        {0.0, L"--"},
        {-0.0, L"--"},
        {-1.0, L"--"},
        {kNaN, L"--"},
        {kInf, L"--"},
        {1000.0, L"1 ms/div"},  // inclusive
        {999.5, L"999.5 \u00B5s/div"},
        {1.0, L"1 \u00B5s/div"},  // inclusive
        {0.999, L"999 ns/div"},
        {0.001, L"1 ns/div"},
        {1000000.0, L"1 s/div"},  // inclusive
        {999999.0, L"999.999 ms/div"},
        {2500000.0, L"2.5 s/div"},
        {1234567.0, L"1.23457 s/div"},  // %g keeps six significant digits
        {1e-7, L"0.0001 ns/div"},
        {1e-8, L"1e-05 ns/div"},  // two-digit exponent on every platform
        {1e12, L"1e+06 s/div"},
    };
    expectTable(kCases, formatTimePerDiv, "formatTimePerDiv");
}

TEST(ValueFormat, SampleRatePicksTheUnitAtInclusiveThresholds) {
    // Input is in samples per second; 1000 and 1e6 switch to k and M. Non-positive and non-finite
    // input gives the placeholder, and 1e6/3 shows %g's six significant digits, 333.333.
    static constexpr DoubleCase kCases[] = {
        {1000000.0, L"1 MSa/s"},
        {20000.0, L"20 kSa/s"},
        {500.0, L"500 Sa/s"},
        {50000.0, L"50 kSa/s"},
        {0.0, L"--"},
        {-5.0, L"--"},
        {kNaN, L"--"},
        {kInf, L"--"},
        {1000.0, L"1 kSa/s"},
        {999.5, L"999.5 Sa/s"},
        {999999.0, L"999.999 kSa/s"},
        {2500000.0, L"2.5 MSa/s"},
        {0.5, L"0.5 Sa/s"},
        {1e-5, L"1e-05 Sa/s"},
        {1e12, L"1e+06 MSa/s"},
        {1e6 / 3.0, L"333.333 kSa/s"},
    };
    expectTable(kCases, formatSampleRate, "formatSampleRate");
}

TEST(ValueFormat, PercentHasTwoDecimals) {
    // Two fixed decimals and no unit switch; 99.999 rounds up to 100.00. Unlike the time
    // formatters, negative values are printed, while all three non-finite inputs give the
    // placeholder.
    static constexpr DoubleCase kCases[] = {
        {50.0, L"50.00 %"},
        {0.0, L"0.00 %"},
        {100.0, L"100.00 %"},
        {-3.14159, L"-3.14 %"},
        {99.999, L"100.00 %"},
        {0.125, L"0.12 %"},  // an exact binary tie rounds to even, as C99
                             // printf does
        {0.375, L"0.38 %"},
        {kNaN, L"--"},
        {kInf, L"--"},
        {-kInf, L"--"},
    };
    expectTable(kCases, formatPercent, "formatPercent");
}

TEST(ValueFormat, FrequencySwitchesToKilohertzAtOneThousand) {
    // Below 1000 the value gets one decimal in Hz, from 1000 two decimals in kHz, with no further
    // unit. 999.96 shows 1000.0 Hz because the unit is chosen on the raw value before rounding.
    // Zero and negatives are printed, and 1e300 gives the placeholder.
    static constexpr DoubleCase kCases[] = {
        {999.9, L"999.9 Hz"},
        {1000.0, L"1.00 kHz"},
        {0.0, L"0.0 Hz"},
        {50.0, L"50.0 Hz"},
        {12345.678, L"12.35 kHz"},
        {1000000.0, L"1000.00 kHz"},
        {-5.0, L"-5.0 Hz"},
        {0.25, L"0.2 Hz"},
        {999.96, L"1000.0 Hz"},
        {kNaN, L"--"},
        {kInf, L"--"},
        {1e300, L"--"},  // would not fit the 32-character buffer
    };
    expectTable(kCases, formatFrequency, "formatFrequency");
}

TEST(ValueFormat, MillivoltsSwitchToVoltsAtMagnitudeOneThousand) {
    // The switch to volts uses the magnitude, so -1000 becomes -1.00 V. Negative zero prints
    // without its sign, and 1e40 gives the placeholder.
    static constexpr DoubleCase kCases[] = {
        {0.0, L"0.0 mV"},      {-0.0, L"0.0 mV"},
        {1000.0, L"1.00 V"},   {-999.0, L"-999.0 mV"},
        {-1000.0, L"-1.00 V"}, {999.9, L"999.9 mV"},
        {12.34, L"12.3 mV"},   {1234.0, L"1.23 V"},
        {1500.0, L"1.50 V"},   {-2500000.0, L"-2500.00 V"},
        {0.25, L"0.2 mV"},     {kNaN, L"--"},
        {kInf, L"--"},         {1e40, L"--"},
    };
    expectTable(kCases, formatMillivolts, "formatMillivolts");
}

TEST(ValueFormat, IntegerMillivoltsSwitchToVoltsAtMagnitudeOneThousand) {
    // From 1000 upward the integer millivolts show as volts with two decimals, so 1234 gives 1.23
    // and -1235 gives -1.24. Both int32 extremes are printed in full as 2147483.65 V with their
    // signs.
    static constexpr IntCase kCases[] = {
        {0, L"0 mV"},
        {999, L"999 mV"},
        {-999, L"-999 mV"},
        {1000, L"1.00 V"},
        {-1000, L"-1.00 V"},
        {1234, L"1.23 V"},
        {-1235, L"-1.24 V"},
        {std::numeric_limits<std::int32_t>::max(), L"2147483.65 V"},
        {std::numeric_limits<std::int32_t>::min(), L"-2147483.65 V"},
    };
    expectTable(kCases, formatMillivoltsInt, "formatMillivoltsInt");
}

TEST(ValueFormat, MicrosecondsPickTheUnitAtInclusiveThresholds) {
    // Durations are in microseconds: below 1000 in µs with %g-style digits, so 12.3456789 keeps
    // six significant digits, then ms and s with two decimals. 999999 shows as 1000.00 ms because
    // the unit is picked before rounding.
    static constexpr DoubleCase kCases[] = {
        {0.0, L"--"},
        {-1.0, L"--"},
        {kNaN, L"--"},
        {kInf, L"--"},
        {0.5, L"0.5 \u00B5s"},
        {999.5, L"999.5 \u00B5s"},
        {1000.0, L"1.00 ms"},
        {999999.0, L"1000.00 ms"},
        {1000000.0, L"1.00 s"},
        {2500000.0, L"2.50 s"},
        {123456.0, L"123.46 ms"},
        {12.3456789, L"12.3457 \u00B5s"},
        {1e-5, L"1e-05 \u00B5s"},
    };
    expectTable(kCases, formatMicroseconds, "formatMicroseconds");
}

TEST(ValueFormat, SpecimenValuesOfTheLiveTimeBase) {
    // A 20 us sample interval on a 600-point screen.
    EXPECT_EQ(formatTimePerDiv(20.0 * 50), L"1 ms/div");
    EXPECT_EQ(formatSampleRate(1000000.0 / 20.0), L"50 kSa/s");
}

// The decimal separator stays a full stop when the process runs in a locale that uses a
// comma (the C library's printf follows LC_NUMERIC).
class ValueFormatInCommaLocale : public ::testing::Test {
  protected:
    // Saves the current LC_ALL name, then tries comma-decimal locales in turn because their names
    // differ between C libraries. active_ records whether any of them took, so the test can skip
    // rather than pass without checking anything.
    void SetUp() override {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // setlocale with a null name only queries. The string is copied because later setlocale
        // calls may overwrite the returned buffer, and "C" is the fallback.
        saved_ = current != nullptr ? current : "C";
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "de-DE", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                break;
            }
        }
    }
    // Restores the saved locale even when SetUp found no comma locale, so later tests see the
    // process's original numeric formatting.
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    std::string saved_;
    bool active_ = false;
};

// Each formatter family is exercised once, the exponent form included, so any locale-dependent
// printing would show a comma.
TEST_F(ValueFormatInCommaLocale, DecimalSeparatorIsAFullStop) {
    if (!active_)
        GTEST_SKIP() << "no comma locale installed";
    EXPECT_EQ(formatTimePerDiv(2500.0), L"2.5 ms/div");
    EXPECT_EQ(formatPercent(12.5), L"12.50 %");
    EXPECT_EQ(formatFrequency(1234.5), L"1.23 kHz");
    EXPECT_EQ(formatMillivolts(-12.5), L"-12.5 mV");
    EXPECT_EQ(formatMillivoltsInt(-1500), L"-1.50 V");
    EXPECT_EQ(formatMicroseconds(0.5), L"0.5 \u00B5s");
    EXPECT_EQ(formatTimePerDiv(1e-8), L"1e-05 ns/div");
}

}  // namespace
}  // namespace zivra
