// Runs on the simulator's single thread.
#include "ServerOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace zivra::rvsim {
namespace {

// from_chars must use the whole text, and the value must lie in lo..hi. A leading '+', a space,
// empty text or an overflowing value all fail, and out is left unchanged.
bool parseInt(const std::string& text, long long lo, long long hi, long long& out) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// N=PUBLIC_IP:PORT[/LOCAL_IP:PORT]
bool parseDevice(const std::string& text, KnownDevice& out) {
    // The number before '=' must be 0..2147483647. If '/' is absent, substr(0, npos) takes the
    // whole rest as the public endpoint. On failure out may be partly filled, so the caller
    // discards it.
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    long long number = 0;
    if (!parseInt(text.substr(0, eq), 0, 0x7FFFFFFF, number))
        return false;
    out.number = static_cast<int>(number);
    const std::string rest = text.substr(eq + 1);
    const auto slash = rest.find('/');
    if (!parseEndpoint(rest.substr(0, slash), out.publicAddress))
        return false;
    if (slash != std::string::npos) {
        sockaddr_in local{};
        if (!parseEndpoint(rest.substr(slash + 1), local))
            return false;
        out.localAddress = local;
    }
    return true;
}

}  // namespace

// Splits at the last ':' and accepts only a dotted IPv4 host with a port of 1..65535, so port 0 is
// rejected here although --port allows it. out changes only on success.
bool parseEndpoint(const std::string& text, sockaddr_in& out) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    long long port = 0;
    if (!parseInt(text.substr(colon + 1), 1, 65535, port))
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &a.sin_addr) != 1)
        return false;
    out = a;
    return true;
}

// Gives the host alone, as used for the NETADDR and SA members.
std::string hostText(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

// The port is converted from network order. This "ip:port" text is also the key of relayClients
// and clientAddress.
std::string endpointText(const sockaddr_in& addr) {
    return hostText(addr) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Options are built in a local copy and assigned to out only at the end, so out keeps its old
// contents on any error. Repeated flags keep the last value, while --device adds a device each
// time.
bool parseServerOptions(int argc, const char* const* argv, ServerOptions& out, std::string& error) {
    ServerOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it, so the value is
        // never read as an option.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        long long n = 0;
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--refuse") {
            o.refuse = true;
        } else if (arg == "--no-relay") {
            o.relay = false;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--no-stdin") {
            o.readStdin = false;
        } else if (arg == "--host") {
            if (!value(v))
                return false;
            in_addr probe{};
            if (::inet_pton(AF_INET, v.c_str(), &probe) != 1) {
                error = "--host needs an IPv4 address";
                return false;
            }
            o.host = v;
        } else if (arg == "--port") {
            // Port 0 is allowed here and means any free port, which setUp reports in the UDP
            // event.
            if (!value(v) || !parseInt(v, 0, 65535, n)) {
                error = "--port needs 0..65535";
                return false;
            }
            o.port = static_cast<int>(n);
        } else if (arg == "--device") {
            KnownDevice d;
            if (!value(v) || !parseDevice(v, d)) {
                error = "--device needs N=IP:PORT[/IP:PORT]";
                return false;
            }
            o.devices.push_back(d);
        } else if (arg == "--loss") {
            if (!value(v) || !parseInt(v, 0, 100, n)) {
                error = "--loss needs a percentage 0..100";
                return false;
            }
            o.lossPercent = static_cast<int>(n);
        } else if (arg == "--seed") {
            if (!value(v) || !parseInt(v, 0, 0xFFFFFFFFLL, n)) {
                error = "--seed needs 0..4294967295";
                return false;
            }
            o.seed = static_cast<std::uint32_t>(n);
        } else if (arg == "--wrap") {
            if (!value(v) || (v != "e" && v != "inline")) {
                error = "--wrap needs e or inline";
                return false;
            }
            o.wrap = v;
        } else if (arg == "--password") {
            // The range is that of a 32-bit signed integer, which is then compared with "PASSWD"
            // as a long long.
            if (!value(v) || !parseInt(v, -0x80000000LL, 0x7FFFFFFFLL, n)) {
                error = "--password needs an integer";
                return false;
            }
            o.password = n;
        } else if (arg == "--key-prefix") {
            if (!value(v))
                return false;
            o.keyPrefix = v;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    out = std::move(o);
    return true;
}

// The help text describes the protocol, the options, the stdin commands and the stdout events.
std::string serverUsage() {
    return R"(Usage: zivra-rendezvous [options]

Simulates the rendezvous and relay server on one UDP socket, from the server's side: answers
address requests {"M":10,"S":1,...} with {"M":8,"NETADDR","NETPORT"[,"LNETADDR","LNETPORT"]},
accepts relay requests {"M":10,"S":0,...} with {"M":248,"SA":<public address>}, forwards client
datagrams carrying "DA"/"DP" to that address (without those members), and passes what the
instrument sends back to the client, wrapped with "SA".

  --host ADDR             IPv4 address to bind (default 0.0.0.0)
  --port N                UDP port (default 1258; 0 = any free port)
  --device N=IP:PORT[/IP:PORT]
                          a known instrument: its public address and optionally its local one
                          (repeatable). Instruments also register themselves with
                          {"I":n,"M":200[,"LNETADDR":..,"LNETPORT":..]}: the public address is
                          then the registration's source.
  --wrap e|inline         relay form towards the client: {"E":msg,"SA":ip} (default) or the
                          message with "SA" added
  --password N            answer only requests with this "PASSWD"
  --key-prefix TEXT       answer only requests whose "TK" is the MD5 of TEXT and the number

Faults (also on stdin):
  --silent                answer and relay nothing
  --refuse                answer no address request (unknown instrument)
  --no-relay              refuse relay requests (no answer)
  --loss PERCENT          lose that share of datagrams, in and out (seeded by --seed N)

Process:
  --verbose               also print FORWARD events for every relayed datagram
  --no-stdin              ignore stdin (stop with SIGTERM)

Commands on stdin, each answered with "OK <command>" (or "ERR <reason>"):
  silent on|off   refuse on|off   relay on|off   loss N   status   quit

Events on stdout, one per line:
  UDP <port>                       socket bound
  REGISTER <n> <ip:port>           an instrument registered
  REQUEST <n> S=<s> <ip:port>      a request arrived; then one of
  ANSWER <n> <public ip:port>      address answer sent
  RELAY <n> <public ip:port>       relay accepted
  IGNORED <n> <reason>             request not answered (unknown, refused, password, token)
  TO-DEVICE <ip:port>              (--verbose) client datagram relayed to the instrument
  TO-CLIENT <ip:port>              (--verbose) instrument datagram relayed to the client
Exit status: 0 on quit, stdin EOF or a termination signal; 1 when the socket cannot be bound;
2 for bad options.
)";
}

}  // namespace zivra::rvsim
