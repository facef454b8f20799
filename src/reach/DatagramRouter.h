#pragma once
// The datagram hand-off: every datagram the LAN endpoint receives is offered here first. It
// goes to the cloud rendezvous when that takes it, to the relay session named by its "SA"
// member when it comes from that session's relay server, or to the LAN session of its source
// host; otherwise it is not taken (and the endpoint reads it as a possible beacon).
//
// A portable component with its own lock, shared by the window and zivra-cli. It lives in
// reach/ because it has no window concern: it joins the endpoint, the rendezvous and the
// network links, all of which are below the shell.
//
// Threads: handoff runs on the LAN endpoint's worker; the route changes on the owner's thread.
// The lock is held only to look routes up and copy strong references; delivery runs outside.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zivra {

class DeviceSession;
class LanTransport;
class RelayTransport;

class DatagramRouter {
  public:
    // (source IPv4 text, payload) -> true when the rendezvous took the datagram.
    using RendezvousOffer =
        std::function<bool(const std::string& source, const std::string& payload)>;

    struct Counters {
        std::uint64_t rendezvous = 0;      // taken by the rendezvous
        std::uint64_t relayDelivered = 0;  // unwrapped for a relay session
        std::uint64_t relayRefused = 0;    // named a relay route but came from another host
        std::uint64_t lanDelivered = 0;    // delivered to a LAN session
        std::uint64_t notTaken = 0;
    };

    void setRendezvous(RendezvousOffer fn);

    // At most one live route per text: a new one replaces a live route with the same text,
    // and dead routes (sessions gone) are dropped on the way.
    void addLanRoute(const std::string& host, const std::shared_ptr<DeviceSession>& session,
                     const std::shared_ptr<LanTransport>& transport);
    // deviceHost: the instrument's public address as the rendezvous reported it.
    void addRelayRoute(const std::string& deviceHost, const std::shared_ptr<DeviceSession>& session,
                       const std::shared_ptr<RelayTransport>& transport);
    // Removes the LAN and relay routes of session.
    void removeRoutes(const DeviceSession* session);

    // The hand-off. True when the datagram was delivered.
    bool handoff(const std::string& source, const std::string& payload);

    Counters counters() const;
    std::size_t routeCount() const;

  private:
    template <typename T>
    struct Route {
        std::string text;
        std::weak_ptr<DeviceSession> session;
        std::weak_ptr<T> transport;
    };
    template <typename T>
    static void addRoute(std::vector<Route<T>>& routes, const std::string& text,
                         const std::shared_ptr<DeviceSession>& session,
                         const std::shared_ptr<T>& transport);
    template <typename T>
    static bool findRoute(std::vector<Route<T>>& routes, const std::string& text,
                          std::shared_ptr<DeviceSession>& session, std::shared_ptr<T>& transport);

    mutable std::mutex mutex_;
    RendezvousOffer rendezvous_;
    std::vector<Route<LanTransport>> lanRoutes_;
    std::vector<Route<RelayTransport>> relayRoutes_;
    Counters counters_;
};

}  // namespace zivra
