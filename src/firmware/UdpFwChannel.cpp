// Runs on the firmware server client's worker thread.
#include "firmware/UdpFwChannel.h"

#include <algorithm>

#include "common/ResolveSlot.h"
#include "firmware/FwProtocol.h"
#include "firmware/FwServerCandidates.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
// This is the longest single wait, so a stop request is noticed within about 50 ms.
constexpr std::chrono::milliseconds kSlice{50};

}  // namespace

std::unique_ptr<UdpFwChannel> UdpFwChannel::connect(const std::string& server, Timing timing,
                                                    std::chrono::milliseconds resolveTimeout,
                                                    std::function<bool()> shouldStop) {
    std::string host;
    std::uint16_t port = 0;
    // The server string is checked before any resolve; startup is needed before the first Winsock
    // call and does nothing elsewhere.
    if (!FwServerCandidates::split(server, host, port) || !FwUdpSocket::startup())
        return nullptr;
    const auto endpoint = ResolveSlot::resolve(host, port, resolveTimeout, shouldStop);
    if (!endpoint)
        return nullptr;
    auto socket = std::make_unique<FwUdpSocket>();
    if (!socket->open(*endpoint))
        return nullptr;
    return std::make_unique<UdpFwChannel>(server, std::move(socket), timing, std::move(shouldStop));
}

UdpFwChannel::UdpFwChannel(std::string server, std::unique_ptr<FwUdpSocket> socket, Timing timing,
                           std::function<bool()> shouldStop)
    : server_(std::move(server)),
      socket_(std::move(socket)),
      timing_(timing),
      shouldStop_(std::move(shouldStop)) {}

std::optional<nlohmann::json> UdpFwChannel::exchange(const std::string& request,
                                                     const ReplyFilter& filter) {
    // Each attempt resends the request; with the default timing of 1000 ms and 2 attempts, a
    // silent server costs about two seconds. A failed send moves to the next attempt without
    // waiting.
    for (int attempt = 0; attempt < timing_.attempts; ++attempt) {
        if (shouldStop_ && shouldStop_())
            return std::nullopt;
        if (!socket_->send(request))
            continue;
        const auto deadline = Clock::now() + timing_.receiveTimeout;
        bool failed = false;
        while (!failed) {
            if (shouldStop_ && shouldStop_())
                return std::nullopt;
            const auto now = Clock::now();
            if (now >= deadline)
                break;
            // Rounded up, so a remainder below one millisecond waits 1 ms instead of 0, which
            // would only look and spin until the deadline.
            const auto wait = std::min<Clock::duration>(deadline - now, kSlice);
            switch (socket_->receive(buffer_, FwProtocol::kMaxReplyBytes,
                                     std::chrono::ceil<std::chrono::milliseconds>(wait))) {
                case FwUdpSocket::Receive::Datagram:
                    // A datagram that is not a JSON object, or that the filter refuses, does not
                    // end the wait or move the deadline.
                    if (auto reply = FwProtocol::parseReply(buffer_)) {
                        if (!filter || filter(*reply))
                            return reply;
                    }
                    break;
                case FwUdpSocket::Receive::Oversized:
                case FwUdpSocket::Receive::TimedOut:
                    break;
                case FwUdpSocket::Receive::Failed:
                    // A socket error, such as a closed port, ends this attempt at once; the next
                    // attempt sends again.
                    failed = true;
                    break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zivra
