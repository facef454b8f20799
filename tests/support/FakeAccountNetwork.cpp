// Any thread.
#include "FakeAccountNetwork.h"

#include <algorithm>

namespace zivra::test {

using ms = FakeAccountNetwork::ms;

Ipv4Endpoint loopback(std::uint8_t last, std::uint16_t port) {
    return Ipv4Endpoint{0x7F000000u | last, port};
}

// Each socket holds the network through a shared_ptr, so the network and its clock outlive every
// socket opened from it.
class FakeAccountNetwork::Socket final : public AccountSocket {
  public:
    explicit Socket(std::shared_ptr<FakeAccountNetwork> network) : network_(std::move(network)) {}

    bool connect(const Ipv4Endpoint& to) override {
        // The event is recorded before mutex_ is taken because record() locks it too. Endpoints
        // with no scripted Server accept the connect.
        network_->record({Kind::Connect, network_->elapsed(), ms(0), to, {}});
        std::lock_guard<std::mutex> lock(network_->mutex_);
        const auto it = network_->servers_.find({to.address, to.port});
        if (it != network_->servers_.end() && it->second.refuseConnect)
            return false;
        endpoint_ = to;
        return true;
    }

    bool send(std::string_view datagram) override {
        const ms now = network_->elapsed();
        network_->record({Kind::Send, now, ms(0), endpoint_, std::string(datagram)});
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(network_->mutex_);
            const auto it = network_->servers_.find({endpoint_.address, endpoint_.port});
            if (it != network_->servers_.end()) {
                if (it->second.refuseSend)
                    return false;
                // Each send copies the endpoint's current script and resets sentAt_, so answer
                // delays count from the latest send, while next_ carries on across sends.
                server_ = it->second;
            }
            sentAt_ = now;
            // The hook is copied under the lock and called outside it, so it may call setServer or
            // other locking members.
            hook = network_->onSend_;
        }
        if (hook)
            hook(std::string(datagram));
        return true;
    }

    // For example, sentAt_ 100, start 150 and timeout 100 give end 250. An answer after 30 is due
    // at 130, is delivered, and end becomes max(150, 130) = 150, so the clock does not move. An
    // answer after 200 is due at 300, past 250, so the call times out and the clock jumps to 250.
    // Once the answers are used up, an unreachable server fails with no time passing.
    Received receive(ms timeout, std::string& datagram, Ipv4Endpoint& from) override {
        const ms start = network_->elapsed();
        Received result = Received::TimedOut;
        ms end = start + timeout;
        if (next_ < server_.answers.size() && sentAt_ + server_.answers[next_].after <= end) {
            const Datagram& d = server_.answers[next_++];
            end = std::max(start, sentAt_ + d.after);
            if (d.bytes.size() > kMaxDatagramBytes) {
                result = Received::Oversize;
            } else {
                result = Received::Datagram;
                datagram = d.bytes;
                from = d.from.value_or(endpoint_);
            }
        } else if (next_ >= server_.answers.size() && server_.unreachable) {
            result = Received::Failed;
            end = start;
        }
        network_->clock_->advanceTo(ManualAccountClock::origin() + end);
        // Indexed by the cast Received value, so this order has to match that enum's.
        static constexpr const char* kNames[] = {"datagram", "oversize", "timed out", "failed"};
        network_->record(
            {Kind::Receive, start, timeout, endpoint_, kNames[static_cast<int>(result)]});
        {
            std::lock_guard<std::mutex> lock(network_->mutex_);
            // The time charged to the endpoint is the clock movement of this call, which is zero
            // when an answer was already due.
            network_->receiveTime_[{endpoint_.address, endpoint_.port}] += end - start;
        }
        return result;
    }

  private:
    std::shared_ptr<FakeAccountNetwork> network_;
    Ipv4Endpoint endpoint_;
    Server server_;  // silent unless scripted
    ms sentAt_{0};
    std::size_t next_ = 0;
};

void FakeAccountNetwork::setServer(Ipv4Endpoint endpoint, Server server) {
    std::lock_guard<std::mutex> lock(mutex_);
    servers_[{endpoint.address, endpoint.port}] = std::move(server);
}

void FakeAccountNetwork::setHost(const std::string& name, Host host) {
    std::lock_guard<std::mutex> lock(mutex_);
    hosts_[name] = host;
}

void FakeAccountNetwork::onSend(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSend_ = std::move(hook);
}

std::vector<FakeAccountNetwork::Event> FakeAccountNetwork::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Filters a snapshot from events(), so no lock is held while filtering.
std::vector<FakeAccountNetwork::Event> FakeAccountNetwork::eventsOf(Kind kind) const {
    std::vector<Event> out;
    for (const Event& e : events()) {
        if (e.kind == kind)
            out.push_back(e);
    }
    return out;
}

ms FakeAccountNetwork::receiveTime(Ipv4Endpoint endpoint) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = receiveTime_.find({endpoint.address, endpoint.port});
    return it == receiveTime_.end() ? ms(0) : it->second;
}

void FakeAccountNetwork::record(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

bool FakeAccountNetwork::startup() {
    record({Kind::Startup, elapsed(), ms(0), {}, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    return startupOk_;
}

// An unknown name gets a default Host, with no address and zero delay, so it fails at once. A
// delay longer than the timeout moves the clock by the whole timeout and fails. The stop check is
// not consulted.
std::optional<Ipv4Endpoint> FakeAccountNetwork::resolve(const std::string& host, std::uint16_t port,
                                                        ms timeout, const StopCheck&) {
    const ms start = elapsed();
    record({Kind::Resolve, start, timeout, {}, host});
    Host entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = hosts_.find(host);
        if (it != hosts_.end())
            entry = it->second;
    }
    if (entry.delay > timeout) {
        clock_->advanceTo(ManualAccountClock::origin() + start + timeout);
        return std::nullopt;
    }
    clock_->advanceTo(ManualAccountClock::origin() + start + entry.delay);
    if (!entry.address)
        return std::nullopt;
    return Ipv4Endpoint{*entry.address, port};
}

// shared_from_this needs the network to be owned by a shared_ptr; otherwise it throws
// std::bad_weak_ptr.
std::unique_ptr<AccountSocket> FakeAccountNetwork::openSocket() {
    return std::make_unique<Socket>(shared_from_this());
}

}  // namespace zivra::test
