// zivra-fwserver: a simulated firmware server on UDP for tests of the firmware client. See
// --help. Runs on its single thread.

#include <cstdio>
#include <string>

#include "FwServerSim.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zivra::fwsim::FwSimOptions options;
    zivra::fwsim::FwCatalog catalog;
    std::string error;
    if (!zivra::fwsim::parseFwSimOptions(argc, argv, options, catalog, error)) {
        std::fprintf(stderr, "zivra-fwserver: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zivra::fwsim::fwSimUsage().c_str(), stdout);
        return 0;
    }
    zivra::fwsim::FwServerSim server(std::move(options), std::move(catalog));
    return server.run();
}
