#pragma once
// Used by the account client's worker thread only.
// What a login exchange needs from the operating system: sockets and name resolution. The
// system's implementation is SystemAccountNetwork; tests replace it with a scripted one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/AccountSocket.h"
#include "common/ResolveSlot.h"

namespace zivra {

class AccountNetwork {
  public:
    using StopCheck = std::function<bool()>;

    virtual ~AccountNetwork() = default;

    // Starts the socket layer once per process; false when it cannot be started.
    virtual bool startup() = 0;
    // host (a name) to an IPv4 endpoint within timeout; empty on failure, time-out or stop.
    virtual std::optional<Ipv4Endpoint> resolve(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout,
                                                const StopCheck& stopped) = 0;
    // A fresh UDP socket; null when none can be created.
    virtual std::unique_ptr<AccountSocket> openSocket() = 0;
};

}  // namespace zivra
