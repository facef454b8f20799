#pragma once
// Command-line options of zivra-rendezvous and their parser.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zivra::rvsim {

struct KnownDevice {
    int number = 0;
    sockaddr_in publicAddress{};
    std::optional<sockaddr_in> localAddress;
};

struct ServerOptions {
    std::string host = "0.0.0.0";
    int port = 1258;
    std::vector<KnownDevice> devices;

    // Faults at start (also switchable on stdin).
    bool silent = false;  // answers nothing, relays nothing
    bool refuse = false;  // answers no address request (the instrument is unknown)
    bool relay = true;    // accepts relay requests
    int lossPercent = 0;  // share of datagrams lost, in both directions
    std::uint32_t seed = 1;

    // How the instrument's messages reach the client: "e" wraps them as {"E":..,"SA":..},
    // "inline" adds "SA" to the message itself.
    std::string wrap = "e";

    // Checked when set: requests with another password or token get no answer.
    std::optional<long long> password;
    std::optional<std::string> keyPrefix;

    bool verbose = false;
    bool readStdin = true;
    bool help = false;
};

bool parseServerOptions(int argc, const char* const* argv, ServerOptions& out, std::string& error);
std::string serverUsage();

// "a.b.c.d:port" into an IPv4 socket address.
bool parseEndpoint(const std::string& text, sockaddr_in& out);
std::string endpointText(const sockaddr_in& addr);
std::string hostText(const sockaddr_in& addr);

}  // namespace zivra::rvsim
