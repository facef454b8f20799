#pragma once
// The instrument's network side: one non-blocking UDP socket, one message per datagram. Replies
// and data go to the host that sent the last datagram. Runs on the simulator's single thread.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MessageSink.h"

namespace zivra::sim {

class UdpLink : public MessageSink {
  public:
    using Clock = std::chrono::steady_clock;

    UdpLink() = default;
    ~UdpLink() override;
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    bool open(const std::string& host, int port, std::string& error);
    int fd() const { return fd_; }
    int boundPort() const { return boundPort_; }

    // Receives one datagram; false when none is waiting.
    bool receive(std::string& payload, sockaddr_in& from);

    // The host replies go to; set from each received datagram.
    void setPeer(const sockaddr_in& peer, Clock::time_point now);
    bool hasPeer() const { return peer_.has_value(); }
    bool isPeer(const sockaddr_in& addr) const;
    void forgetPeer() { peer_.reset(); }
    Clock::time_point lastHeard() const { return lastHeard_; }
    std::string peerText() const;

    bool sendTo(const sockaddr_in& to, const std::string& text);

    // True when a datagram went to addr (address and port) within window before now: what a
    // NAT that drops unsolicited datagrams lets back in.
    bool sentToRecently(const sockaddr_in& addr, Clock::time_point now,
                        std::chrono::milliseconds window) const;

    // MessageSink
    void sendMessage(const std::string& text) override;
    bool readyForFrame() const override { return peer_.has_value(); }
    bool sendFrame(const std::vector<std::string>& chunks) override;
    void sendRaw(const std::string& bytes) override;

    static std::string addressText(const sockaddr_in& addr);
    static bool parseAddress(const std::string& host, int port, sockaddr_in& out);

  private:
    int fd_ = -1;
    int boundPort_ = 0;
    std::optional<sockaddr_in> peer_;
    Clock::time_point lastHeard_{};
    std::map<std::pair<std::uint32_t, std::uint16_t>, Clock::time_point> sentTo_;
};

}  // namespace zivra::sim
