#pragma once
// Synthetic two-level waveforms with known frequency and duty cycle, as display samples, for the
// measurement tests and the accuracy table. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zivra::test {

struct SquareWave {
    double frequencyHz = 1000.0;
    double dutyPercent = 25.0;
    double intervalUs = 20.0;      // time between two samples
    std::int16_t amplitude = 100;  // screen units; high is -amplitude (display samples point down)
};

// count samples starting at startPhase (fraction of a period, 0 = a rising edge).
std::vector<std::int16_t> squareSamples(const SquareWave& wave, std::size_t count,
                                        double startPhase);

// Phase of frame k in a reproducible sequence spread evenly over the period (golden ratio).
double framePhase(int k);

}  // namespace zivra::test
