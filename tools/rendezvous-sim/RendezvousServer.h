#pragma once
// zivra-rendezvous's event loop: one thread polls stdin (commands), a signal descriptor and
// the UDP socket; every datagram is answered, relayed or ignored from the server's side of the
// protocol.

#include <netinet/in.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ServerOptions.h"
#include "SimSignals.h"

namespace zivra::rvsim {

class RendezvousServer {
  public:
    explicit RendezvousServer(ServerOptions options);
    ~RendezvousServer();
    RendezvousServer(const RendezvousServer&) = delete;
    RendezvousServer& operator=(const RendezvousServer&) = delete;

    int run();

  private:
    struct Device {
        sockaddr_in publicAddress{};
        bool hasLocal = false;
        sockaddr_in localAddress{};
        // Clients relaying to this instrument, as "ip:port" of their endpoint.
        std::set<std::string> relayClients;
        std::map<std::string, sockaddr_in> clientAddress;
    };

    bool setUp();
    void emit(const std::string& line) const;
    void readSocket();
    void readStdin();
    void handleCommandLine(const std::string& line);
    void handleDatagram(const std::string& payload, const sockaddr_in& from);
    void handleRequest(const nlohmann::json& j, const sockaddr_in& from);
    void forwardToDevice(nlohmann::json j, const sockaddr_in& from);
    bool forwardToClients(const std::string& payload, const sockaddr_in& from);
    bool lost();
    void send(const sockaddr_in& to, const std::string& payload);
    std::string status() const;

    ServerOptions options_;
    int fd_ = -1;
    sim::TermSignals signals_;
    bool stdinOpen_ = false;
    std::string stdinBuffer_;
    bool quit_ = false;
    std::map<int, Device> devices_;
    std::mt19937 rng_;
    unsigned long long toDevice_ = 0;
    unsigned long long toClient_ = 0;
    unsigned long long dropped_ = 0;
};

}  // namespace zivra::rvsim
