#pragma once
// Abstract byte link under a DeviceSession. Concrete links add non-virtual open/close and the
// installable receive and link-state callbacks, which the session's creator wires to the
// session through weak references.

#include <string>

namespace zivra {

class TransportLink {
  public:
    virtual ~TransportLink() = default;
    // True when the whole text was written as one write (one serial write, one datagram).
    virtual bool send(const std::string& text) = 0;
    virtual bool isOpen() const = 0;
    // True only for the local-network link: the session then sends LanHello with its
    // keep-alive and does not pace its writes.
    virtual bool isLan() const = 0;

  protected:
    TransportLink() = default;
    TransportLink(const TransportLink&) = delete;
    TransportLink& operator=(const TransportLink&) = delete;
};

}  // namespace zivra
