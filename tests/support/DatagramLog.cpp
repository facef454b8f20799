// Any thread.
#include "DatagramLog.h"

namespace zivra::test {

// The returned lambda captures this, so the log must outlive every copy of it. Result and reply
// are copied under the lock, then waiters are woken and the reply runs after the lock is released,
// so a reply that sends again through this same sender does not deadlock.
std::function<bool(const std::string&, std::uint16_t, const std::string&)> DatagramLog::sender() {
    return [this](const std::string& host, std::uint16_t port, const std::string& payload) {
        Datagram d{host, port, payload};
        bool ok;
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back(d);
            ok = result_;
            reply = reply_;
        }
        cv_.notify_all();
        if (reply)
            reply(d);
        return ok;
    };
}

void DatagramLog::setResult(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = ok;
}

void DatagramLog::setReply(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<Datagram> DatagramLog::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::size_t DatagramLog::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_.size();
}

bool DatagramLog::waitUntil(const std::function<bool(const std::vector<Datagram>&)>& done,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so done must not call sent() or count(), which lock it
    // again. It is checked before any wait, so a condition already met returns true at once.
    return cv_.wait_for(lock, timeout, [&] { return done(sent_); });
}

}  // namespace zivra::test
