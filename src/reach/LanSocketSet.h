#pragma once
// The three UDP sockets of the local-network endpoint behind one interface: BSD sockets in
// LanSocketSet_posix.cpp, Winsock in LanSocketSet_win.cpp.
//
// Threads: bind and close run on the owner's thread while no other call is in progress;
// waitReadable and receive run on the one receiving thread; sendTo may run on any number of
// threads at once (one system call per datagram, no shared state).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zivra {

class LanSocketSet {
  public:
    static constexpr std::size_t kCount = 3;
    // Datagrams longer than this are dropped whole: a cut datagram is never passed on.
    static constexpr std::size_t kReceiveBuffer = 4096;

    // Error codes are Winsock's numbers on every system, so the status texts read the same:
    // the POSIX side maps its errno values onto these two and passes any other errno as is.
    static constexpr int kErrorAccessDenied = 10013;  // WSAEACCES
    static constexpr int kErrorAddressInUse = 10048;  // WSAEADDRINUSE

    struct BindResult {
        bool ok = false;
        std::uint16_t failedPort = 0;  // 0 when the socket library itself failed
        int error = 0;
    };

    enum class Received {
        Datagram,  // payload and source are filled
        Empty,     // nothing waiting
        Dropped,   // a datagram was taken but is unusable (too long); try the next
        Error,     // the socket reported an error; stop draining it for now
    };

    LanSocketSet();
    ~LanSocketSet();
    LanSocketSet(const LanSocketSet&) = delete;
    LanSocketSet& operator=(const LanSocketSet&) = delete;

    // Binds ports[i] on every IPv4 address, in order, non-blocking; broadcast is enabled on
    // ports[broadcastIndex]. The first failure closes every socket opened so far.
    BindResult bind(const std::array<std::uint16_t, kCount>& ports, std::size_t broadcastIndex);
    void close();
    bool isBound() const;

    // Bit i set: socket i is readable. 0 after the timeout (or a failed wait).
    unsigned waitReadable(std::chrono::milliseconds timeout);

    Received receive(std::size_t index, std::string& payload, std::uint32_t& sourceAddress,
                     std::uint16_t& sourcePort);

    // address in host byte order. True when the whole datagram was handed to the system.
    bool sendTo(std::size_t index, std::uint32_t address, std::uint16_t port,
                std::string_view payload);

  private:
    struct Handles;  // per-OS socket handles, defined in the _posix / _win file
    std::unique_ptr<Handles> handles_;
};

}  // namespace zivra
