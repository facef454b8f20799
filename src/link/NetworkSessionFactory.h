#pragma once
// Builds DeviceSessions over the network links, wired the way every owner wires them: openLink
// and closeLink call the transport's open and close, the transport sends through the given
// datagram sender (the LAN endpoint's sendTo), and its receive and link-state callbacks
// forward to the session through weak references so the endpoint's worker never keeps a
// session alive. The sessions are created, not started; routing their datagrams to them is
// the caller's (DatagramRouter). Runs on the calling thread.

#include <cstdint>
#include <memory>
#include <string>

#include "common/DeviceKey.h"
#include "link/DatagramSender.h"
#include "link/DeviceSession.h"

namespace zivra {

class LanTransport;
class RelayTransport;

class NetworkSessionFactory {
  public:
    static constexpr std::uint16_t kInstrumentPort = 1258;

    struct LanResult {
        std::shared_ptr<DeviceSession> session;
        std::shared_ptr<LanTransport> transport;
    };
    struct RelayResult {
        std::shared_ptr<DeviceSession> session;
        std::shared_ptr<RelayTransport> transport;
    };

    static LanResult createLan(const DeviceKey& key, const std::wstring& host, std::uint16_t port,
                               DatagramSender sender, SessionTiming timing = {});
    static RelayResult createRelay(const DeviceKey& key, const std::string& deviceHost,
                                   std::uint16_t devicePort, const std::string& relayHost,
                                   DatagramSender sender, SessionTiming timing = {});
};

}  // namespace zivra
