#pragma once
// A UDP socket connected to one IPv4 peer, for the firmware server's request/reply exchange: send
// one datagram, receive one datagram within a bounded wait. Per-OS implementations (BSD sockets,
// Winsock) behind this one interface. Used by one thread at a time (the client's worker).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ResolveSlot.h"

namespace zivra {

class FwUdpSocket {
  public:
    enum class Receive {
        Datagram,   // out holds one datagram of at most maxSize bytes
        Oversized,  // a longer datagram arrived and was discarded
        TimedOut,   // nothing arrived within the wait
        Failed,     // the socket reported an error (e.g. the peer's port is closed)
    };

    // Starts the system's socket layer once per process (Winsock 2.2; nothing to do elsewhere).
    // False when it cannot be started; every later call answers the same.
    static bool startup();

    FwUdpSocket() = default;
    ~FwUdpSocket();
    FwUdpSocket(const FwUdpSocket&) = delete;
    FwUdpSocket& operator=(const FwUdpSocket&) = delete;

    // Creates the socket and connects it to peer, so only the peer's datagrams are received.
    bool open(const Ipv4Endpoint& peer);
    void close();
    bool isOpen() const { return handle_ != kInvalid; }

    // One datagram; true when the whole of it was handed to the system.
    bool send(std::string_view datagram);

    // Waits at most `wait` (0: only looks) for one datagram.
    Receive receive(std::string& out, std::size_t maxSize, std::chrono::milliseconds wait);

  private:
    static constexpr std::intptr_t kInvalid = -1;
    std::intptr_t handle_ = kInvalid;  // the descriptor or SOCKET
};

}  // namespace zivra
