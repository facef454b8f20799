// Threads: see NetworkStack.h.
#include "reach/NetworkStack.h"

#include "common/TextConv.h"
#include "link/LanTransport.h"
#include "link/RelayTransport.h"

namespace zivra {

NetworkStack::NetworkStack() : NetworkStack(Options{}) {}

NetworkStack::NetworkStack(Options options)
    : discovery_(std::make_shared<LanDiscovery>(std::move(options.discovery))),
      rendezvous_(std::move(options.rendezvousConfig), std::move(options.rendezvous)) {
    // Both handlers capture this, so they rely on discovery_ and router_ being stopped or
    // destroyed together with this object.
    discovery_->setDatagramHandoff([this](const std::string& source, const std::string& payload) {
        return router_.handoff(source, payload);
    });
    // The router gives the rendezvous the first chance at each datagram, as described for the
    // router.
    router_.setRendezvous([this](const std::string& source, const std::string& payload) {
        return rendezvous_.offerDatagram(source, payload);
    });
}

NetworkStack::~NetworkStack() {
    stop();
}

// The result reflects only whether the endpoint bound its ports; the rendezvous is started either
// way.
bool NetworkStack::start(CloudRendezvous::ResultNotify onResult,
                         CloudRendezvous::ProgressNotify onProgress) {
    rendezvous_.start(std::move(onResult), std::move(onProgress));
    return discovery_->start();
}

void NetworkStack::stop() {
    rendezvous_.stop();
    discovery_->stop();
}

DatagramSender NetworkStack::sender() const {
    // The weak reference means a sender does not keep the endpoint alive. Once it is gone, every
    // send returns false.
    std::weak_ptr<LanDiscovery> weak = discovery_;
    return [weak](const std::string& host, std::uint16_t port, const std::string& payload) {
        const auto d = weak.lock();
        return d && d->sendTo(host, port, payload);
    };
}

NetworkSessionFactory::LanResult NetworkStack::openLan(const DeviceKey& key,
                                                       const std::wstring& host, std::uint16_t port,
                                                       SessionTiming timing) {
    auto made = NetworkSessionFactory::createLan(key, host, port, sender(), timing);
    // The route is keyed by the transport's host and registered before the unstarted session is
    // handed out, so replies can be routed as soon as it starts.
    router_.addLanRoute(made.transport->host(), made.session, made.transport);
    return made;
}

NetworkSessionFactory::RelayResult NetworkStack::openRelay(const DeviceKey& key,
                                                           const RendezvousResult& result,
                                                           SessionTiming timing) {
    auto made = NetworkSessionFactory::createRelay(key, result.host, result.port, result.relayHost,
                                                   sender(), timing);
    // Relay routes are keyed by the instrument's public address, not by the relay host.
    router_.addRelayRoute(result.host, made.session, made.transport);
    return made;
}

void NetworkStack::requestCloud(std::int32_t deviceNumber) {
    rendezvous_.request(deviceNumber, sender());
}

}  // namespace zivra
