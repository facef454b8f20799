/*
 * Samples the synthetic square waves by advancing a phase by interval × frequency cycles per
 * sample and splitting each cycle at the duty fraction. It also supplies the frame start phases.
 */
#include "SquareWave.h"

#include <cmath>

namespace zivra::test {

std::vector<std::int16_t> squareSamples(const SquareWave& wave, std::size_t count,
                                        double startPhase) {
    std::vector<std::int16_t> out(count);
    // For example, 1000 Hz at 20 us is 0.02 cycles per sample, or 50 samples per period.
    const double cyclesPerSample = wave.intervalUs * wave.frequencyHz / 1e6;
    const double duty = wave.dutyPercent / 100.0;
    for (std::size_t i = 0; i < count; ++i) {
        double frac = startPhase + static_cast<double>(i) * cyclesPerSample;
        // Keeping only the fractional part repeats the wave every cycle; the part below duty is
        // the high level, -amplitude.
        frac -= std::floor(frac);
        out[i] = static_cast<std::int16_t>(frac < duty ? -wave.amplitude : wave.amplitude);
    }
    return out;
}

double framePhase(int k) {
    const double v = k * 0.6180339887498949;
    return v - std::floor(v);
}

}  // namespace zivra::test
