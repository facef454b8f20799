#pragma once
// TransportLink for an instrument on the local network (found by discovery, or reached
// directly after a cloud rendezvous). It owns no socket: messages leave as single datagrams
// through the installed sender, and the datagram hand-off delivers what arrives from the
// instrument's host. Opening and closing only switch a flag.
//
// Threads: send on the session's sender thread, deliver on the LAN endpoint's worker, open on
// the identification worker, close on the session's stop thread. The lock is held only to copy
// a function; functions run unlocked.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "link/DatagramSender.h"
#include "link/TransportLink.h"

namespace zivra {

class LanTransport : public TransportLink {
  public:
    using ReceiveCallback = std::function<void(const char* data, std::size_t size)>;
    using StateCallback = std::function<void(bool up)>;

    // hostText: the instrument's dotted IPv4 address; non-ASCII characters become "?" (which
    // the endpoint then refuses to send to).
    LanTransport(const std::wstring& hostText, std::uint16_t port);
    ~LanTransport() override;

    bool open();
    void close();
    // One datagram from the instrument's host; dropped while closed.
    void deliver(const std::string& payload);

    bool send(const std::string& text) override;
    bool isOpen() const override { return open_; }
    bool isLan() const override { return true; }

    void setSender(DatagramSender fn);
    void setOnReceive(ReceiveCallback fn);
    void setOnState(StateCallback fn);

    const std::wstring& hostText() const { return hostText_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }

  private:
    const std::wstring hostText_;
    const std::string host_;
    const std::uint16_t port_;
    std::atomic<bool> open_{false};
    mutable std::mutex lock_;
    DatagramSender sender_;
    ReceiveCallback onReceive_;
    StateCallback onState_;
};

}  // namespace zivra
