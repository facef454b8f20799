// Threads: see DatagramRouter.h.
#include "reach/DatagramRouter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "link/DeviceSession.h"
#include "link/LanTransport.h"
#include "link/MessageCodec.h"
#include "link/RelayTransport.h"

namespace zivra {
namespace {

// Strips every trailing NUL byte so that a zero-padded payload still parses as text. A payload
// made only of NULs becomes empty.
std::string_view withoutTrailingNuls(std::string_view text) {
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return text;
}

}  // namespace

template <typename T>
void DatagramRouter::addRoute(std::vector<Route<T>>& routes, const std::string& text,
                              const std::shared_ptr<DeviceSession>& session,
                              const std::shared_ptr<T>& transport) {
    // Before the append, this drops any route with the same text, so that only one route per text
    // remains. It also drops any route whose session or transport has gone, so dead entries do not
    // build up in the vector.
    std::erase_if(routes, [&](const Route<T>& r) {
        return r.text == text || r.session.expired() || r.transport.expired();
    });
    routes.push_back({text, session, transport});
}

template <typename T>
bool DatagramRouter::findRoute(std::vector<Route<T>>& routes, const std::string& text,
                               std::shared_ptr<DeviceSession>& session,
                               std::shared_ptr<T>& transport) {
    // The search also prunes the vector: routes whose session or transport has expired are erased
    // as they are met. Only the first live match is returned, and the out-parameters are left
    // untouched when nothing matches.
    for (auto it = routes.begin(); it != routes.end();) {
        // Both are locked into strong references so they stay alive for delivery after the
        // router's lock is released.
        auto s = it->session.lock();
        auto t = it->transport.lock();
        if (!s || !t) {
            it = routes.erase(it);
            continue;
        }
        if (it->text == text) {
            session = std::move(s);
            transport = std::move(t);
            return true;
        }
        ++it;
    }
    return false;
}

void DatagramRouter::setRendezvous(RendezvousOffer fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    rendezvous_ = std::move(fn);
}

void DatagramRouter::addLanRoute(const std::string& host,
                                 const std::shared_ptr<DeviceSession>& session,
                                 const std::shared_ptr<LanTransport>& transport) {
    std::lock_guard<std::mutex> lock(mutex_);
    addRoute(lanRoutes_, host, session, transport);
}

void DatagramRouter::addRelayRoute(const std::string& deviceHost,
                                   const std::shared_ptr<DeviceSession>& session,
                                   const std::shared_ptr<RelayTransport>& transport) {
    std::lock_guard<std::mutex> lock(mutex_);
    addRoute(relayRoutes_, deviceHost, session, transport);
}

void DatagramRouter::removeRoutes(const DeviceSession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A route is removed when its session is gone or is this one; routes of other live sessions
    // stay. The pointer is only compared, never dereferenced.
    const auto mine = [session](const auto& r) {
        const auto s = r.session.lock();
        return !s || s.get() == session;
    };
    std::erase_if(lanRoutes_, mine);
    std::erase_if(relayRoutes_, mine);
}

bool DatagramRouter::handoff(const std::string& source, const std::string& payload) {
    std::shared_ptr<DeviceSession> lanSession;
    std::shared_ptr<LanTransport> lanTransport;
    RendezvousOffer rendezvous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The LAN route is looked up and the rendezvous copied under one lock. The callback and
        // every delivery below then run with the lock released, so they may call back into the
        // router without deadlock.
        findRoute(lanRoutes_, source, lanSession, lanTransport);
        rendezvous = rendezvous_;
    }

    // The rendezvous gets the first chance, before the relay and LAN routes. A datagram it takes
    // is counted once and goes nowhere else.
    if (rendezvous && rendezvous(source, payload)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.rendezvous;
        return true;
    }

    // Relay datagrams: {"SA": <instrument's public address>, "E": <its message>} or the
    // message itself with "SA" added. Only a datagram that names "SA" can be one, so the rest
    // skip the parse.
    const std::string_view text = withoutTrailingNuls(payload);
    nlohmann::json j;
    // The substring test is a cheap filter before the JSON parse. The parse reads the NUL-stripped
    // text, while the untouched payload is what gets delivered when there is no "E".
    if (text.find("\"SA\"") != std::string_view::npos && tryParseMessage(text, j) &&
        j.is_object()) {
        const auto sa = j.find("SA");
        if (sa != j.end() && sa->is_string()) {
            std::shared_ptr<DeviceSession> relaySession;
            std::shared_ptr<RelayTransport> relayTransport;
            bool fromRelay = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The lookup is keyed by the instrument address in "SA", not by the source. When
                // the source is not the relay host, fromRelay stays false and the datagram falls
                // through to the LAN route of its source.
                if (findRoute(relayRoutes_, sa->get_ref<const std::string&>(), relaySession,
                              relayTransport)) {
                    // The relay server always sends from its own address; anyone else naming
                    // a relayed instrument is trying to inject into that session.
                    fromRelay = relayTransport->relayHost() == source;
                    ++(fromRelay ? counters_.relayDelivered : counters_.relayRefused);
                }
            }
            if (fromRelay) {
                const auto e = j.find("E");
                relayTransport->deliver(
                    e != j.end() && e->is_string() ? e->get_ref<const std::string&>() : payload);
                return true;
            }
        }
    }

    // This is the LAN route of the source found under the first lock, and it is also reached by
    // datagrams whose relay claim was refused.
    if (lanTransport) {
        lanTransport->deliver(payload);
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.lanDelivered;
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A datagram that is not taken is then read by LanDiscovery as a possible beacon.
    ++counters_.notTaken;
    return false;
}

DatagramRouter::Counters DatagramRouter::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

std::size_t DatagramRouter::routeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count can include dead routes that no add or lookup has pruned yet.
    return lanRoutes_.size() + relayRoutes_.size();
}

}  // namespace zivra
