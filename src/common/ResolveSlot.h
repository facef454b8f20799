#pragma once
// Host-name resolution (IPv4, UDP) on a detached thread with a bounded, cancellable wait.
// The slot is shared between the resolver thread and the waiter; whichever lets go last frees
// it, so a resolution that finishes after the waiter gave up only fills a slot nobody reads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zivra {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host byte order, 0x7F000001 is 127.0.0.1
    std::uint16_t port = 0;

    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

class ResolveSlot {
  public:
    using Lookup =
        std::function<bool(const std::string& host, std::uint16_t port, Ipv4Endpoint& out)>;
    using StopCheck = std::function<bool()>;

    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    Ipv4Endpoint endpoint;

    // getaddrinfo for AF_INET / SOCK_DGRAM on the calling thread; first result wins.
    static bool systemLookup(const std::string& host, std::uint16_t port, Ipv4Endpoint& out);

    // Starts the detached resolver thread and returns the slot it will fill.
    static std::shared_ptr<ResolveSlot> start(std::string host, std::uint16_t port,
                                              Lookup lookup = &ResolveSlot::systemLookup);

    // Waits in slices of at most 50 ms until the slot is filled, shouldStop answers true, or
    // timeout has passed (monotonic clock). Empty when the name did not resolve in time.
    static std::optional<Ipv4Endpoint> waitFor(const std::shared_ptr<ResolveSlot>& slot,
                                               std::chrono::milliseconds timeout,
                                               const StopCheck& shouldStop = {});

    // start + waitFor.
    static std::optional<Ipv4Endpoint> resolve(std::string host, std::uint16_t port,
                                               std::chrono::milliseconds timeout,
                                               const StopCheck& shouldStop = {},
                                               Lookup lookup = &ResolveSlot::systemLookup);
};

}  // namespace zivra
