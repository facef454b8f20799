// zivra-instrument: a simulated oscilloscope instrument on a pseudo-terminal (and UDP) for
// end-to-end tests of the client. See --help.

#include <cstdio>
#include <string>

#include "SimOptions.h"
#include "Simulator.h"

int main(int argc, char** argv) {
    // Line-buffered so a test reading the events sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zivra::sim::SimOptions options;
    std::string error;
    if (!zivra::sim::parseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zivra-instrument: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zivra::sim::simUsage().c_str(), stdout);
        return 0;
    }
    zivra::sim::Simulator simulator(std::move(options));
    return simulator.run();
}
