#pragma once
// A recording datagram sender for the network links and the rendezvous: keeps every datagram
// (host, port, payload) and lets a test wait for one. A reply rule may answer a datagram at
// once on the sending thread, as a peer on a fast network would. Any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zivra::test {

struct Datagram {
    std::string host;
    std::uint16_t port = 0;
    std::string payload;

    friend bool operator==(const Datagram&, const Datagram&) = default;
};

class DatagramLog {
  public:
    using Reply = std::function<void(const Datagram&)>;

    // The sender to install: records and returns result (true unless setResult changed it).
    std::function<bool(const std::string&, std::uint16_t, const std::string&)> sender();

    void setResult(bool ok);
    // Called for every datagram, after it is recorded and with no lock held.
    void setReply(Reply reply);

    std::vector<Datagram> sent() const;
    std::size_t count() const;
    bool waitUntil(const std::function<bool(const std::vector<Datagram>&)>& done,
                   std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Datagram> sent_;
    bool result_ = true;
    Reply reply_;
};

}  // namespace zivra::test
