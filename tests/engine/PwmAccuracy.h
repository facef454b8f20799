#pragma once
// How well the PWM tracker measures generated square waves: frequency and duty cycle against
// the true values, per frequency and sample interval. Feeds the tests and the accuracy table
// printed by zivra_pwm_accuracy. Pure; any thread.

#include <string>
#include <vector>

namespace zivra::test {

struct AccuracyCell {
    double trueFrequencyHz = 0;
    double trueDutyPercent = 0;
    double intervalUs = 0;
    double samplesPerPeriod = 0;
    bool measured = false;  // the tracker produced a result
    double frequencyHz = 0;
    double dutyPercent = 0;
    double frequencyError = 0;  // relative: measured / true - 1, after the last frame
    double dutyError = 0;       // relative
    // Largest relative errors of the shown values from frame kAccuracySettleFrames on.
    double worstFrequencyError = 0;
    double worstDutyError = 0;
    // Largest errors of any shown value: relative for the frequency, in percent points for duty.
    double anyFrequencyError = 0;
    double anyDutyErrorPoints = 0;
};

// Device frames as the instrument sends them: 600 samples each.
inline constexpr int kAccuracyFrameLength = 600;
inline constexpr int kAccuracyFrames = 50;
inline constexpr int kAccuracySettleFrames = 10;

// One tracker fed kAccuracyFrames frames of the wave, each starting at another phase (a
// free-running signal).
AccuracyCell measureSquareWave(double frequencyHz, double dutyPercent, double intervalUs);

// Frequencies from 10 Hz in the E6 series (10, 15, 22, 33, 47, 68 per decade, so most periods
// are not whole numbers of samples) up to the highest with at least 8 samples per period at the
// shortest interval, plus that limit for every interval.
std::vector<double> accuracyFrequencies(const std::vector<double>& intervalsUs);

// The table as Markdown: one row per frequency, one column per interval.
std::string accuracyTable(const std::vector<double>& intervalsUs, double dutyPercent);

// Bounds from whole-sample edge positions: each period's high and low lengths are off by less
// than one sample, so four periods (possibly from different frames) by less than four, and
// their high lengths too; smoothing only averages results. Relative for the frequency, percent
// points for the duty cycle.
double frequencyErrorBound(double samplesPerPeriod);
double dutyErrorBoundPoints(double samplesPerPeriod);

}  // namespace zivra::test
