#pragma once
// Used by one worker thread at a time.
// A connected IPv4 UDP socket: BSD sockets on Linux, Winsock on Windows (UdpClientSocket_posix.cpp,
// UdpClientSocket_win.cpp). Connecting makes the system drop datagrams from any other address
// and port; receive checks the source again.

#include <cstdint>
#include <memory>

#include "account/AccountSocket.h"

namespace zivra {

class UdpClientSocket final : public AccountSocket {
  public:
    // Starts the socket layer once per process (Winsock 2.2; nothing on Linux).
    static bool startup();
    // A new socket, or null when the system refused one.
    static std::unique_ptr<UdpClientSocket> open();

    ~UdpClientSocket() override;
    UdpClientSocket(const UdpClientSocket&) = delete;
    UdpClientSocket& operator=(const UdpClientSocket&) = delete;

    bool connect(const Ipv4Endpoint& to) override;
    bool send(std::string_view datagram) override;
    Received receive(std::chrono::milliseconds timeout, std::string& datagram,
                     Ipv4Endpoint& from) override;

  private:
    explicit UdpClientSocket(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_;  // a file descriptor or a SOCKET
};

}  // namespace zivra
