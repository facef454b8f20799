#pragma once
// The network half of reaching instruments, wired the way its owners (the main window,
// zivra-cli) wire it: the LAN endpoint hands every datagram to the router, the router offers
// it to the cloud rendezvous first, the rendezvous and the network links send through the
// endpoint. Sessions made here have their route registered at once.
//
// Threads: construction, start, stop and the session makers on the owner's thread; the parts
// run their own workers (see LanDiscovery, CloudRendezvous, DatagramRouter). Links hold the
// endpoint only weakly, so a session that outlives this object fails its sends harmlessly.

#include <cstdint>
#include <memory>
#include <string>

#include "common/DeviceKey.h"
#include "link/DatagramSender.h"
#include "link/NetworkSessionFactory.h"
#include "reach/CloudRendezvous.h"
#include "reach/DatagramRouter.h"
#include "reach/LanDiscovery.h"

namespace zivra {

class NetworkStack {
  public:
    struct Options {
        RendezvousConfig rendezvousConfig = RendezvousConfig::fromEnvironment();
        LanDiscovery::Options discovery;
        CloudRendezvous::Options rendezvous;
    };

    NetworkStack();
    explicit NetworkStack(Options options);
    ~NetworkStack();
    NetworkStack(const NetworkStack&) = delete;
    NetworkStack& operator=(const NetworkStack&) = delete;

    // Starts the endpoint (false when its ports cannot be bound: see statusText) and the
    // rendezvous worker with the two notifications.
    bool start(CloudRendezvous::ResultNotify onResult = {},
               CloudRendezvous::ProgressNotify onProgress = {});
    void stop();

    LanDiscovery& discovery() { return *discovery_; }
    DatagramRouter& router() { return router_; }
    CloudRendezvous& rendezvous() { return rendezvous_; }

    // Sends one datagram through the endpoint while it exists.
    DatagramSender sender() const;

    // A session to an instrument on the local network (not started), routed by host.
    NetworkSessionFactory::LanResult openLan(const DeviceKey& key, const std::wstring& host,
                                             std::uint16_t port, SessionTiming timing = {});
    // A session through the relay a rendezvous found (not started), routed by the instrument's
    // public address.
    NetworkSessionFactory::RelayResult openRelay(const DeviceKey& key,
                                                 const RendezvousResult& result,
                                                 SessionTiming timing = {});
    // Starts a rendezvous for an instrument of the account.
    void requestCloud(std::int32_t deviceNumber);

  private:
    std::shared_ptr<LanDiscovery> discovery_;
    DatagramRouter router_;
    CloudRendezvous rendezvous_;
};

}  // namespace zivra
