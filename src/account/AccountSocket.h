#pragma once
// Used by the account client's worker thread only.
// One UDP socket of a login exchange, connected to one server candidate.

#include <chrono>
#include <string>
#include <string_view>

#include "common/ResolveSlot.h"

namespace zivra {

class AccountSocket {
  public:
    enum class Received {
        Datagram,  // datagram and from are set
        Oversize,  // a datagram longer than kMaxDatagramBytes arrived and was dropped
        TimedOut,
        Failed,  // e.g. the port was reported unreachable
    };

    // Replies longer than this are not replies of the account server.
    static constexpr std::size_t kMaxDatagramBytes = 4095;

    virtual ~AccountSocket() = default;

    virtual bool connect(const Ipv4Endpoint& to) = 0;
    // The whole text as one datagram.
    virtual bool send(std::string_view datagram) = 0;
    // Waits at most timeout (at least 1 ms) for one datagram.
    virtual Received receive(std::chrono::milliseconds timeout, std::string& datagram,
                             Ipv4Endpoint& from) = 0;
};

}  // namespace zivra
