#pragma once
// TransportLink for an instrument reached through the cloud relay server. It owns no socket:
// every message is the session's JSON object with the instrument's public address added
// ("DA", "DP") and goes to the relay server's port 1258 through the installed sender; until
// the instrument has been heard from, each message is preceded by a relay poke
// ({"M":250} addressed the same way) so the relay path is (re)established by whatever the
// session sends first.
//
// Threads: send on the session's sender thread, deliver on the LAN endpoint's worker, open on
// the identification worker, close on the session's stop thread, rearm on any thread. open and
// heard are atomic; the lock is held only to copy a function.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "link/DatagramSender.h"
#include "link/RelayControl.h"
#include "link/TransportLink.h"

namespace zivra {

class RelayTransport : public TransportLink, public RelayControl {
  public:
    using ReceiveCallback = std::function<void(const char* data, std::size_t size)>;
    using StateCallback = std::function<void(bool up)>;

    static constexpr std::uint16_t kRelayPort = 1258;

    // deviceHost/devicePort: the instrument's public address as the rendezvous server reported
    // it; relayHost: the server that answered the rendezvous.
    RelayTransport(std::string deviceHost, std::uint16_t devicePort, std::string relayHost);
    ~RelayTransport() override;

    bool open();
    void close();
    // A message of the instrument, unwrapped by the datagram hand-off; dropped while closed.
    void deliver(const std::string& text);
    // Forgets that the instrument was heard from; returns whether it had been.
    bool rearm();

    // The text with "DA" and "DP" added, compact with sorted keys; empty when the text is not
    // a JSON object.
    std::string addRelayAddress(const std::string& text) const;

    bool send(const std::string& text) override;
    bool isOpen() const override { return open_; }
    bool isLan() const override { return false; }

    // RelayControl
    void rearmPoke() override { rearm(); }

    void setSender(DatagramSender fn);
    void setOnReceive(ReceiveCallback fn);
    void setOnState(StateCallback fn);

    const std::string& deviceHost() const { return deviceHost_; }
    std::uint16_t devicePort() const { return devicePort_; }
    const std::string& relayHost() const { return relayHost_; }
    bool heard() const { return heard_; }

  private:
    const std::string deviceHost_;
    const std::uint16_t devicePort_;
    const std::string relayHost_;
    std::atomic<bool> open_{false};
    std::atomic<bool> heard_{false};
    mutable std::mutex lock_;
    DatagramSender sender_;
    ReceiveCallback onReceive_;
    StateCallback onState_;
};

}  // namespace zivra
