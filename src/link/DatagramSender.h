#pragma once
// How the network links send: one datagram to an IPv4 host and port through the system's one
// UDP endpoint. Installed by whoever creates the link; called on the session's sender thread.

#include <cstdint>
#include <functional>
#include <string>

namespace zivra {

using DatagramSender =
    std::function<bool(const std::string& host, std::uint16_t port, const std::string& payload)>;

}  // namespace zivra
