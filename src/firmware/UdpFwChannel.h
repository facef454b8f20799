#pragma once
// FwChannel over a connected UDP socket: each attempt sends the request as one datagram and
// waits up to the receive time-out for an answering reply; datagrams that are no JSON object,
// too long, or answer an earlier request are skipped within the same wait. The wait is cut into
// slices so that the owner's stop check is seen at once. Runs on the client's worker thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/FwChannel.h"
#include "firmware/FwUdpSocket.h"

namespace zivra {

class UdpFwChannel : public FwChannel {
  public:
    struct Timing {
        std::chrono::milliseconds receiveTimeout{1000};
        int attempts = 2;

        friend bool operator==(const Timing&, const Timing&) = default;
    };

    // Resolves host for IPv4 UDP (bounded by resolveTimeout, abandoned when shouldStop answers
    // true) and connects a socket to its first address; nothing on any failure.
    static std::unique_ptr<UdpFwChannel> connect(const std::string& server, Timing timing,
                                                 std::chrono::milliseconds resolveTimeout,
                                                 std::function<bool()> shouldStop);

    UdpFwChannel(std::string server, std::unique_ptr<FwUdpSocket> socket, Timing timing,
                 std::function<bool()> shouldStop);

    std::optional<nlohmann::json> exchange(const std::string& request,
                                           const ReplyFilter& filter) override;
    const std::string& server() const override { return server_; }

  private:
    const std::string server_;
    const std::unique_ptr<FwUdpSocket> socket_;
    const Timing timing_;
    const std::function<bool()> shouldStop_;
    std::string buffer_;
};

}  // namespace zivra
