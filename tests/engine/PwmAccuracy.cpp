/*
 * Measures how closely PwmTracker recovers frequency and duty from simulated square waves and
 * renders the results as a Markdown table, with frequencies as rows and sample intervals as
 * columns. measureSquareWave feeds kAccuracyFrames frames, each at its own phase. It keeps worst
 * errors both over all valid frames and over the frames after kAccuracySettleFrames. Grid points
 * with fewer than eight samples per period are not simulated and show as blank cells.
 * frequencyErrorBound and dutyErrorBoundPoints give error limits from the number of samples per
 * period.
 */
#include "PwmAccuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "SquareWave.h"
#include "engine/PwmTracker.h"

namespace zivra::test {
namespace {

constexpr double kMinSamplesPerPeriod = 8.0;

// For example, 1 kHz at 20 µs gives 50 samples per period.
double samplesPerPeriod(double frequencyHz, double intervalUs) {
    return 1e6 / (frequencyHz * intervalUs);
}

std::string text(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char buffer[128];
    // snprintf ignores surplus arguments and truncates output past 127 characters.
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

std::string frequencyText(double hz) {
    if (hz >= 1000.0)
        return text("%.4g kHz", hz / 1000.0);
    return text("%.4g Hz", hz);
}

std::string intervalText(double us) {
    // The unit follows the sample rate: 0.1 µs shows as 10 MSa/s and 20 µs as 50 kSa/s.
    const double sps = 1e6 / us;
    if (sps >= 1e6)
        return text("%g µs (%g MSa/s)", us, sps / 1e6);
    if (sps >= 1e3)
        return text("%g µs (%g kSa/s)", us, sps / 1e3);
    return text("%g µs (%g Sa/s)", us, sps);
}

std::string cellText(const AccuracyCell& c) {
    if (c.samplesPerPeriod < kMinSamplesPerPeriod)
        return "";
    if (!c.measured)
        return "--";
    return text("%.2f %% / %.1f %%", c.worstFrequencyError * 100.0, c.worstDutyError * 100.0);
}

}  // namespace

AccuracyCell measureSquareWave(double frequencyHz, double dutyPercent, double intervalUs) {
    AccuracyCell cell;
    cell.trueFrequencyHz = frequencyHz;
    cell.trueDutyPercent = dutyPercent;
    cell.intervalUs = intervalUs;
    cell.samplesPerPeriod = samplesPerPeriod(frequencyHz, intervalUs);
    const SquareWave wave{frequencyHz, dutyPercent, intervalUs, 100};
    PwmTracker tracker;
    for (int k = 0; k < kAccuracyFrames; ++k) {
        pwmFeed(tracker, squareSamples(wave, kAccuracyFrameLength, framePhase(k)), intervalUs);
        if (!tracker.valid)
            continue;
        // Errors are relative, so 990 Hz against 1 kHz gives 0.01.
        const double fe = std::fabs(tracker.frequency / frequencyHz - 1.0);
        const double de = std::fabs(tracker.duty / dutyPercent - 1.0);
        cell.anyFrequencyError = std::max(cell.anyFrequencyError, fe);
        // This duty error is in absolute percentage points, unlike the relative worstDutyError.
        cell.anyDutyErrorPoints =
            std::max(cell.anyDutyErrorPoints, std::fabs(tracker.duty - dutyPercent));
        // Frames before the settle count still feed the tracker but count only toward the
        // any-frame maxima.
        if (k >= kAccuracySettleFrames) {
            cell.worstFrequencyError = std::max(cell.worstFrequencyError, fe);
            cell.worstDutyError = std::max(cell.worstDutyError, de);
        }
    }
    // The final fields describe the tracker after the last frame only; if it is not valid then,
    // they keep their defaults.
    cell.measured = tracker.valid;
    if (tracker.valid) {
        cell.frequencyHz = tracker.frequency;
        cell.dutyPercent = tracker.duty;
        cell.frequencyError = tracker.frequency / frequencyHz - 1.0;
        cell.dutyError = tracker.duty / dutyPercent - 1.0;
    }
    return cell;
}

std::vector<double> accuracyFrequencies(const std::vector<double>& intervalsUs) {
    std::vector<double> out;
    if (intervalsUs.empty())
        return out;
    const double shortest = *std::min_element(intervalsUs.begin(), intervalsUs.end());
    // top is the highest frequency that still gives eight samples at the shortest interval. For 1
    // µs that is 125 kHz, so the grid runs 10, 15, 22 … 68 k and 100 kHz, and the loop below adds
    // 125 kHz.
    const double top = 1e6 / (kMinSamplesPerPeriod * shortest);
    const double steps[] = {1.0, 1.5, 2.2, 3.3, 4.7, 6.8};
    for (double decade = 10.0; decade <= top; decade *= 10.0) {
        for (const double s : steps) {
            if (decade * s <= top)
                out.push_back(decade * s);
        }
    }
    for (const double us : intervalsUs)
        out.push_back(1e6 / (kMinSamplesPerPeriod * us));
    std::sort(out.begin(), out.end());
    // unique removes only exactly equal neighbours, which sorting has brought together.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string accuracyTable(const std::vector<double>& intervalsUs, double dutyPercent) {
    std::string out = "| Frequency |";
    std::string rule = "|---:|";
    for (const double us : intervalsUs) {
        out += " " + intervalText(us) + " |";
        rule += "---:|";
    }
    out += "\n" + rule + "\n";
    for (const double f : accuracyFrequencies(intervalsUs)) {
        out += "| " + frequencyText(f) + " |";
        for (const double us : intervalsUs) {
            // Setting samplesPerPeriod to 0 makes cellText print a blank without running the
            // simulation.
            const AccuracyCell cell = samplesPerPeriod(f, us) < kMinSamplesPerPeriod
                                          ? AccuracyCell{f, dutyPercent, us, 0.0}
                                          : measureSquareWave(f, dutyPercent, us);
            out += " " + cellText(cell) + " |";
        }
        out += "\n";
    }
    return out;
}

double frequencyErrorBound(double samplesPerPeriod) {
    // This equals 1/(N − 1) for N samples per period; at N = 8 that is 1/7, about 14.3 %.
    return 4.0 / (4.0 * samplesPerPeriod - 4.0);
}

// This equals 200/(N − 1) points for N samples per period, about 28.6 points at N = 8.
double dutyErrorBoundPoints(double samplesPerPeriod) {
    // |H/T - D| <= (|dH| + D |dT|) / T with |dH|, |dT| < 4 and D <= 1.
    return 100.0 * 8.0 / (4.0 * samplesPerPeriod - 4.0);
}

}  // namespace zivra::test
