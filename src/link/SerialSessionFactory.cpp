/*
 * Builds one session over a serial port and connects the two both ways: the session's link hooks
 * reach the transport, and the transport's receive and state callbacks reach the session. Every
 * lambda captures a weak reference, so neither object's callbacks keep the other alive. The caller
 * gets both shared pointers and decides their lifetimes.
 */
#include "link/SerialSessionFactory.h"

#include "link/SerialTransport.h"

namespace zivra {

SerialSessionFactory::Result SerialSessionFactory::create(const DeviceKey& key,
                                                          const std::wstring& portName,
                                                          SessionTiming timing) {
    auto transport = std::make_shared<SerialTransport>(portName);
    auto session = std::make_shared<DeviceSession>(key, transport, timing);

    // The session owns the transport; the callbacks it holds only observe it.
    std::weak_ptr<SerialTransport> weakTransport = transport;
    // Reports failure instead of crashing once the transport has been destroyed.
    session->setOpenLink([weakTransport, key] {
        const auto t = weakTransport.lock();
        return t && t->open(key);
    });
    session->setCloseLink([weakTransport] {
        if (const auto t = weakTransport.lock())
            t->close();
    });
    session->setReadTimeoutHook([weakTransport](std::uint32_t ms) {
        if (const auto t = weakTransport.lock())
            t->setReadTimeout(ms);
    });

    std::weak_ptr<DeviceSession> weakSession = session;
    // A strong capture here would close a cycle, because the session already holds the transport
    // and the transport would then hold the session through this callback.
    transport->setOnReceive([weakSession](const char* data, std::size_t size) {
        if (const auto s = weakSession.lock())
            s->onBytes(data, size);
    });
    transport->setOnState([weakSession](bool up) {
        if (const auto s = weakSession.lock())
            s->onLinkState(up);
    });
    return {std::move(session), std::move(transport)};
}

}  // namespace zivra
