// Prints the PWM measurement accuracy table (Markdown) for the README. Single-threaded.
// Usage: zivra_pwm_accuracy [duty percent] [interval us...]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PwmAccuracy.h"

int main(int argc, char** argv) {
    double duty = 30.0;
    std::vector<double> intervals;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const double v = std::strtod(argv[i], &end);
        if (end == argv[i] || *end != '\0' || !(v > 0) || (i == 1 && v >= 100)) {
            std::fprintf(stderr, "usage: zivra_pwm_accuracy [duty percent] [interval us...]\n");
            return 2;
        }
        if (i == 1)
            duty = v;
        else
            intervals.push_back(v);
    }
    if (intervals.empty())
        intervals = {1.0, 20.0, 500.0};
    std::fputs(zivra::test::accuracyTable(intervals, duty).c_str(), stdout);
    return 0;
}
