#pragma once
// Any thread: the client's worker uses it, the test thread scripts and inspects it.
// A scripted network on a ManualAccountClock: named hosts resolve (or not) after a set delay, each
// server endpoint answers every request with scripted datagrams at set delays after the send,
// and waiting for something that never comes moves the clock by the whole wait. Every call is
// recorded with the clock's time, so tests read the exchange's timing off the record.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ManualAccountClock.h"
#include "account/AccountNetwork.h"

namespace zivra::test {

class FakeAccountNetwork final : public AccountNetwork,
                                 public std::enable_shared_from_this<FakeAccountNetwork> {
  public:
    using ms = std::chrono::milliseconds;

    struct Datagram {
        ms after{0};  // after the request was sent
        std::string bytes;
        std::optional<Ipv4Endpoint> from;  // empty: the server endpoint itself
    };

    struct Server {
        std::vector<Datagram> answers;
        bool unreachable = false;  // receive fails once the answers are used up
        bool refuseConnect = false;
        bool refuseSend = false;
    };

    struct Host {
        std::optional<std::uint32_t> address;  // empty: the name does not resolve
        ms delay{0};
    };

    enum class Kind { Startup, Resolve, Connect, Send, Receive };
    struct Event {
        Kind kind;
        ms at;                  // ManualAccountClock::elapsed() when the call began
        ms timeout{0};          // Resolve, Receive
        Ipv4Endpoint endpoint;  // Connect, Send
        std::string text;       // Resolve: host; Send: the datagram; Receive: the result's name
    };

    explicit FakeAccountNetwork(std::shared_ptr<ManualAccountClock> clock)
        : clock_(std::move(clock)) {}

    void setServer(Ipv4Endpoint endpoint, Server server);
    void setHost(const std::string& name, Host host);
    void failStartup() { startupOk_ = false; }
    // Runs on the worker at each send, after it was recorded (the lock is not held).
    void onSend(std::function<void(const std::string& datagram)> hook);

    std::vector<Event> events() const;
    std::vector<Event> eventsOf(Kind kind) const;
    // Time spent in receives on the socket connected to endpoint.
    ms receiveTime(Ipv4Endpoint endpoint) const;

    // AccountNetwork
    bool startup() override;
    std::optional<Ipv4Endpoint> resolve(const std::string& host, std::uint16_t port, ms timeout,
                                        const StopCheck& stopped) override;
    std::unique_ptr<AccountSocket> openSocket() override;

  private:
    class Socket;
    friend class Socket;

    ms elapsed() const { return clock_->elapsed(); }
    void record(Event event);

    std::shared_ptr<ManualAccountClock> clock_;
    mutable std::mutex mutex_;
    bool startupOk_ = true;
    std::map<std::pair<std::uint32_t, std::uint16_t>, Server> servers_;
    std::map<std::string, Host> hosts_;
    std::vector<Event> events_;
    std::map<std::pair<std::uint32_t, std::uint16_t>, ms> receiveTime_;
    std::function<void(const std::string&)> onSend_;
};

// 127.0.0.x:port
Ipv4Endpoint loopback(std::uint8_t last, std::uint16_t port);

}  // namespace zivra::test
