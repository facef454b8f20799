// Runs on the simulator's single thread.
#include "RendezvousServer.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace zivra::rvsim {
namespace {

// Values of the "M" member: 10 is a client request whose "S" picks address (1) or relay (0), 8 the
// address answer, 248 the relay acceptance and 200 an instrument's registration.
constexpr int kRequest = 10;
constexpr int kAddresses = 8;
constexpr int kRelayAccepted = 248;
constexpr int kRegister = 200;

// Matches on IPv4 address and port only, the same two fields endpointText prints, so the family
// and padding bytes play no part.
bool sameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Accepts only a JSON integer, so "I":"5" or "I":5.0 leaves out unchanged and returns false.
bool intMember(const nlohmann::json& j, const char* name, long long& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer())
        return false;
    out = it->get<long long>();
    return true;
}

// Gives the digest as lowercase hex, two characters per byte, or an empty string if EVP_Digest
// fails.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Strips spaces, tabs and the CR of CRLF input at both ends, so "  quit\r" becomes "quit" and an
// all-blank line becomes empty.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

// rng_ is seeded from options_.seed, which works only because options_ is declared before rng_ and
// so is built first. Devices from --device are known before any registration, and a later
// registration with the same number replaces the public address.
RendezvousServer::RendezvousServer(ServerOptions options)
    : options_(std::move(options)), rng_(options_.seed) {
    for (const auto& d : options_.devices) {
        Device& dev = devices_[d.number];
        dev.publicAddress = d.publicAddress;
        if (d.localAddress) {
            dev.hasLocal = true;
            dev.localAddress = *d.localAddress;
        }
    }
}

RendezvousServer::~RendezvousServer() {
    if (fd_ >= 0)
        ::close(fd_);
}

void RendezvousServer::emit(const std::string& line) const {
    sim::printEventLine(line);
}

// A port of 0 lets the kernel choose, and getsockname reports the real port in the UDP event. The
// socket is non-blocking so that readSocket can drain it until recvfrom fails.
bool RendezvousServer::setUp() {
    if (std::string error; !signals_.open(error)) {
        std::fprintf(stderr, "zivra-rendezvous: %s\n", error.c_str());
        return false;
    }
    stdinOpen_ = options_.readStdin;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    ::inet_pton(AF_INET, options_.host.c_str(), &local.sin_addr);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "zivra-rendezvous: bind %s:%d: %s\n", options_.host.c_str(),
                     options_.port, std::strerror(errno));
        return false;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    emit("UDP " + std::to_string(ntohs(bound.sin_port)));
    return true;
}

int RendezvousServer::run() {
    if (!setUp())
        return 1;
    while (!quit_) {
        // Slot 2 holds fd -1 when stdin is off or closed, and poll skips negative descriptors.
        pollfd fds[3] = {{fd_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}, {-1, 0, 0}};
        if (stdinOpen_)
            fds[2] = {STDIN_FILENO, POLLIN, 0};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // A termination signal returns at once, before any datagram or command that became ready
        // in the same poll.
        if (fds[1].revents)
            return 0;
        if (fds[0].revents)
            readSocket();
        if (fds[2].revents)
            readStdin();
    }
    return 0;
}

// Draws 0..99 and drops when the draw is below the percentage, so loss 30 drops on 30 of the 100
// values. At 0 nothing is drawn and the generator does not advance, and at 100 every datagram is
// dropped.
bool RendezvousServer::lost() {
    if (options_.lossPercent <= 0)
        return false;
    std::uniform_int_distribution<int> percent(0, 99);
    const bool drop = percent(rng_) < options_.lossPercent;
    dropped_ += drop ? 1 : 0;
    return drop;
}

// Loss applies here to outgoing datagrams as well as in readSocket to incoming ones, so at loss 50
// a request and its answer both survive about a quarter of the time.
void RendezvousServer::send(const sockaddr_in& to, const std::string& payload) {
    if (lost())
        return;
    ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

void RendezvousServer::readSocket() {
    char buf[65536];
    // Reads until recvfrom fails, which empties every pending datagram before poll is called
    // again.
    while (true) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // lost() is called before the silent check, so silent mode still advances the generator
        // and the lost counter.
        if (lost() || options_.silent)
            continue;
        handleDatagram(std::string(buf, static_cast<std::size_t>(n)), from);
    }
}

// The order matters. Anything from a known instrument's public endpoint goes to forwardToClients
// first, and only its registrations fall through. Datagrams carrying DA and DP are then relayed
// whatever their M, and requests are handled last.
void RendezvousServer::handleDatagram(const std::string& payload, const sockaddr_in& from) {
    // The instrument's traffic is relayed whatever it is.
    if (forwardToClients(payload, from))
        return;
    // Parsing without exceptions yields a discarded value for bad JSON, which is not an object, so
    // the datagram is ignored.
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object())
        return;
    long long m = -1;
    intMember(j, "M", m);
    if (m == kRegister) {
        long long number = 0;
        if (!intMember(j, "I", number))
            return;
        // Registration creates the device if needed and takes the datagram's source as its public
        // address.
        Device& dev = devices_[static_cast<int>(number)];
        dev.publicAddress = from;
        const auto la = j.find("LNETADDR");
        long long lp = 0;
        // The local address is replaced only when LNETADDR is a string, LNETPORT an integer and
        // together they parse. Otherwise hasLocal and the old local address stay as they were.
        if (la != j.end() && la->is_string() && intMember(j, "LNETPORT", lp) &&
            parseEndpoint(la->get<std::string>() + ":" + std::to_string(lp), dev.localAddress)) {
            dev.hasLocal = true;
        }
        emit("REGISTER " + std::to_string(number) + " " + endpointText(from));
        return;
    }
    if (j.contains("DA") && j.contains("DP")) {
        forwardToDevice(std::move(j), from);
        return;
    }
    if (m == kRequest)
        handleRequest(j, from);
}

// The checks run in order: password, token, known instrument, then S, and each failure emits
// IGNORED with its reason. With prefix "abc" and number 42, TK must be the MD5 hex of "abc42". An
// S other than 0 or 1 gets only the REQUEST event.
void RendezvousServer::handleRequest(const nlohmann::json& j, const sockaddr_in& from) {
    long long number = 0;
    long long s = -1;
    if (!intMember(j, "I", number) || !intMember(j, "S", s))
        return;
    const std::string n = std::to_string(number);
    emit("REQUEST " + n + " S=" + std::to_string(s) + " " + endpointText(from));
    long long password = 0;
    if (options_.password &&
        (!intMember(j, "PASSWD", password) || password != *options_.password)) {
        emit("IGNORED " + n + " password");
        return;
    }
    if (options_.keyPrefix) {
        const auto tk = j.find("TK");
        if (tk == j.end() || !tk->is_string() ||
            tk->get<std::string>() != md5Hex(*options_.keyPrefix + n)) {
            emit("IGNORED " + n + " token");
            return;
        }
    }
    const auto it = devices_.find(static_cast<int>(number));
    if (it == devices_.end()) {
        emit("IGNORED " + n + " unknown");
        return;
    }
    Device& dev = it->second;
    if (s == 1) {
        if (options_.refuse) {
            emit("IGNORED " + n + " refused");
            return;
        }
        nlohmann::json answer = {{"M", kAddresses},
                                 {"NETADDR", hostText(dev.publicAddress)},
                                 {"NETPORT", ntohs(dev.publicAddress.sin_port)}};
        if (dev.hasLocal) {
            answer["LNETADDR"] = hostText(dev.localAddress);
            answer["LNETPORT"] = ntohs(dev.localAddress.sin_port);
        }
        send(from, answer.dump());
        emit("ANSWER " + n + " " + endpointText(dev.publicAddress));
    } else if (s == 0) {
        if (!options_.relay) {
            emit("IGNORED " + n + " no-relay");
            return;
        }
        // The "ip:port" text is the set key, so a repeated relay request from the same client adds
        // nothing. clientAddress keeps the sockaddr that forwardToClients sends back to.
        dev.relayClients.insert(endpointText(from));
        dev.clientAddress[endpointText(from)] = from;
        send(from,
             nlohmann::json({{"M", kRelayAccepted}, {"SA", hostText(dev.publicAddress)}}).dump());
        emit("RELAY " + n + " " + endpointText(dev.publicAddress));
    }
}

// The caller has checked that DA exists. A datagram is sent on only if DA:DP is an instrument's
// public endpoint and the sender was accepted as a relay client of that instrument; otherwise it
// is dropped without an event.
void RendezvousServer::forwardToDevice(nlohmann::json j, const sockaddr_in& from) {
    const auto da = j.find("DA");
    long long dp = 0;
    if (!da->is_string() || !intMember(j, "DP", dp))
        return;
    sockaddr_in to{};
    if (!parseEndpoint(da->get<std::string>() + ":" + std::to_string(dp), to))
        return;
    // Only for a client that was accepted for that instrument.
    for (auto& [number, dev] : devices_) {
        if (!sameEndpoint(dev.publicAddress, to) || !dev.relayClients.count(endpointText(from)))
            continue;
        // DA and DP are removed so the instrument receives only the client's own members.
        j.erase("DA");
        j.erase("DP");
        send(to, j.dump());
        // Counts forwards attempted, including those send() then loses, which are counted in
        // dropped_.
        ++toDevice_;
        if (options_.verbose)
            emit("TO-DEVICE " + endpointText(to));
        return;
    }
}

// Returns true whenever the source is an instrument's public endpoint and the datagram is not its
// registration, so the datagram is used up even when no client is waiting. Non-JSON payloads are
// still relayed, as the "E" string.
bool RendezvousServer::forwardToClients(const std::string& payload, const sockaddr_in& from) {
    for (auto& [number, dev] : devices_) {
        if (!sameEndpoint(dev.publicAddress, from))
            continue;
        const auto j = nlohmann::json::parse(payload, nullptr, false);
        if (j.is_object() && j.value("M", -1) == kRegister)
            return false;  // its registration, not traffic
        if (dev.relayClients.empty())
            return true;
        std::string wrapped;
        // The inline form needs a JSON object to add "SA" to, so anything else falls back to the
        // "E" wrapper.
        if (options_.wrap == "inline" && j.is_object()) {
            auto copy = j;
            copy["SA"] = hostText(dev.publicAddress);
            wrapped = copy.dump();
        } else {
            wrapped = nlohmann::json({{"E", payload}, {"SA", hostText(dev.publicAddress)}}).dump();
        }
        // Every accepted client gets the same text, and each send is subject to loss on its own.
        for (const auto& client : dev.relayClients) {
            send(dev.clientAddress[client], wrapped);
            ++toClient_;
            if (options_.verbose)
                emit("TO-CLIENT " + client);
        }
        return true;
    }
    return false;
}

std::string RendezvousServer::status() const {
    std::ostringstream s;
    s << "silent=" << (options_.silent ? 1 : 0) << " refuse=" << (options_.refuse ? 1 : 0)
      << " relay=" << (options_.relay ? 1 : 0) << " loss=" << options_.lossPercent
      << " devices=" << devices_.size() << " to-device=" << toDevice_ << " to-client=" << toClient_
      << " lost=" << dropped_;
    return s.str();
}

void RendezvousServer::readStdin() {
    char buf[1024];
    // End of input and read errors other than EINTR both end the loop through quit_.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return;
        quit_ = true;  // end of input: the test that started us is gone
        return;
    }
    stdinBuffer_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // Only complete lines are run, and a partial line waits for the next read. Stopping at quit_
    // skips commands that arrive after "quit" in the same read.
    while (!quit_ && (nl = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, nl);
        stdinBuffer_.erase(0, nl + 1);
        handleCommandLine(line);
    }
    // Input that grows past 4096 bytes without a newline is thrown away.
    if (stdinBuffer_.size() > 4096)
        stdinBuffer_.clear();
}

void RendezvousServer::handleCommandLine(const std::string& raw) {
    const std::string line = trim(raw);
    if (line.empty())
        return;
    std::istringstream in(line);
    // Only three words are read, and a non-empty extra means too many words, which every command
    // except status and quit rejects.
    std::string cmd, arg, extra;
    in >> cmd >> arg >> extra;
    auto onOff = [&](bool& flag, bool meaningOn) {
        if (!extra.empty() || (arg != "on" && arg != "off")) {
            emit("ERR " + cmd + " needs on or off");
            return;
        }
        // meaningOn is true for every command here, so "on" sets the flag and "off" clears it.
        flag = (arg == "on") == meaningOn;
        emit("OK " + cmd);
    };
    if (cmd == "silent") {
        onOff(options_.silent, true);
    } else if (cmd == "refuse") {
        onOff(options_.refuse, true);
    } else if (cmd == "relay") {
        onOff(options_.relay, true);
    } else if (cmd == "loss") {
        char* end = nullptr;
        const long v = std::strtol(arg.c_str(), &end, 10);
        // end must reach the terminator, so "25x" fails and "25" sets 25. "-5", "101" and an empty
        // argument fail as well.
        if (arg.empty() || *end != '\0' || v < 0 || v > 100 || !extra.empty()) {
            emit("ERR loss needs 0..100");
            return;
        }
        options_.lossPercent = static_cast<int>(v);
        emit("OK loss");
    } else if (cmd == "status") {
        emit("OK status " + status());
    } else if (cmd == "quit") {
        emit("OK quit");
        quit_ = true;
    } else {
        emit("ERR unknown command " + cmd);
    }
}

}  // namespace zivra::rvsim
