// Runs on the calling thread.
#include "link/NetworkSessionFactory.h"

#include "link/LanTransport.h"
#include "link/RelayTransport.h"

namespace zivra {
namespace {

// The same wiring for both links.
template <typename Transport>
void wire(DeviceSession& session, const std::shared_ptr<Transport>& transport,
          DatagramSender sender) {
    // The link functions hold the transport only weakly. Once the transport is destroyed, opening
    // returns false and closing does nothing.
    std::weak_ptr<Transport> weakTransport = transport;
    session.setOpenLink([weakTransport] {
        const auto t = weakTransport.lock();
        return t && t->open();
    });
    session.setCloseLink([weakTransport] {
        if (const auto t = weakTransport.lock())
            t->close();
    });
    // weak_from_this only works when the session is owned by a shared_ptr, which is why both
    // factories create it with make_shared before calling wire.
    std::weak_ptr<DeviceSession> weakSession = session.weak_from_this();
    // Once the session is gone, received bytes and state changes are dropped without notice.
    transport->setOnReceive([weakSession](const char* data, std::size_t size) {
        if (const auto s = weakSession.lock())
            s->onBytes(data, size);
    });
    transport->setOnState([weakSession](bool up) {
        if (const auto s = weakSession.lock())
            s->onLinkState(up);
    });
    // The transports call this sender on every send and return false while none is installed.
    transport->setSender(std::move(sender));
}

}  // namespace

NetworkSessionFactory::LanResult NetworkSessionFactory::createLan(const DeviceKey& key,
                                                                  const std::wstring& host,
                                                                  std::uint16_t port,
                                                                  DatagramSender sender,
                                                                  SessionTiming timing) {
    auto transport = std::make_shared<LanTransport>(host, port);
    auto session = std::make_shared<DeviceSession>(key, transport, timing);
    wire(*session, transport, std::move(sender));
    // The transport is returned with its concrete type so the caller can hand incoming datagrams
    // to its deliver.
    return {std::move(session), std::move(transport)};
}

NetworkSessionFactory::RelayResult NetworkSessionFactory::createRelay(
    const DeviceKey& key, const std::string& deviceHost, std::uint16_t devicePort,
    const std::string& relayHost, DatagramSender sender, SessionTiming timing) {
    auto transport = std::make_shared<RelayTransport>(deviceHost, devicePort, relayHost);
    auto session = std::make_shared<DeviceSession>(key, transport, timing);
    wire(*session, transport, std::move(sender));
    return {std::move(session), std::move(transport)};
}

}  // namespace zivra
