// Runs on the user-interface thread.
#include "shell/SystemSessionFactory.h"

#include "link/SerialSessionFactory.h"
#include "link/SerialTransport.h"
#include "shell/LiveSession.h"

namespace zivra {

std::shared_ptr<SessionHandle> SystemSessionFactory::createSerial(const DeviceKey& key,
                                                                  const std::wstring& portName) {
    // An empty port name gives no session, and the serial factory is not called.
    if (portName.empty())
        return nullptr;
    auto made = SerialSessionFactory::create(key, portName);
    // A result without a session gives null; otherwise LiveSession takes ownership of both the
    // session and its transport.
    if (!made.session)
        return nullptr;
    return std::make_shared<LiveSession>(std::move(made.session), std::move(made.transport));
}

}  // namespace zivra
