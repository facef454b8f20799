// zivra-rendezvous: a simulated rendezvous and relay server for end-to-end tests of the
// client's cloud reach. See --help.

#include <cstdio>
#include <string>

#include "RendezvousServer.h"
#include "ServerOptions.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zivra::rvsim::ServerOptions options;
    std::string error;
    if (!zivra::rvsim::parseServerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zivra-rendezvous: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zivra::rvsim::serverUsage().c_str(), stdout);
        return 0;
    }
    zivra::rvsim::RendezvousServer server(std::move(options));
    return server.run();
}
