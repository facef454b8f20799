#pragma once
// Used by the account client's worker thread only.
// The operating system's sockets (UdpClientSocket) and name resolution on a detached thread
// (ResolveSlot).

#include "account/AccountNetwork.h"

namespace zivra {

class SystemAccountNetwork final : public AccountNetwork {
  public:
    static std::shared_ptr<AccountNetwork> instance();

    bool startup() override;
    std::optional<Ipv4Endpoint> resolve(const std::string& host, std::uint16_t port,
                                        std::chrono::milliseconds timeout,
                                        const StopCheck& stopped) override;
    std::unique_ptr<AccountSocket> openSocket() override;
};

}  // namespace zivra
