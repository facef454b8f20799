// Account client's worker thread (and the detached resolver threads ResolveSlot starts).
#include "account/SystemAccountNetwork.h"

#include "account/UdpClientSocket.h"

namespace zivra {

std::shared_ptr<AccountNetwork> SystemAccountNetwork::instance() {
    // The function-local static is built once, with thread-safe initialisation, and every caller
    // shares this one network for the life of the process.
    static const std::shared_ptr<AccountNetwork> network = std::make_shared<SystemAccountNetwork>();
    return network;
}

bool SystemAccountNetwork::startup() {
    return UdpClientSocket::startup();
}

std::optional<Ipv4Endpoint> SystemAccountNetwork::resolve(const std::string& host,
                                                          std::uint16_t port,
                                                          std::chrono::milliseconds timeout,
                                                          const StopCheck& stopped) {
    // The wait and the stop check pass straight through, so how long name resolution may block is
    // decided by ResolveSlot.
    return ResolveSlot::resolve(host, port, timeout, stopped);
}

std::unique_ptr<AccountSocket> SystemAccountNetwork::openSocket() {
    return UdpClientSocket::open();
}

}  // namespace zivra
