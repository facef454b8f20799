// Runs on any thread; every member takes the queue's own mutex.
#include "link/SendQueue.h"

namespace zivra {

// Uses notify_all because one condition variable serves takeNext, waitClosed and waitDrained
// alike, so a single notify could wake a waiter whose condition has not changed.
template <typename Change>
void SendQueue::changeAndNotify(Change&& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    cv_.notify_all();
}

bool SendQueue::enqueue(std::string text) {
    if (text.empty())
        return false;
    bool accepted = false;
    changeAndNotify([&] {
        // Only messages still waiting count toward the capacity: with 63 waiting and one taken by
        // the sender, a further enqueue is still accepted.
        accepted = !refusingNew_ && !closed_ && fifo_.size() < kCapacity;
        if (accepted)
            fifo_.push_back(std::move(text));
    });
    return accepted;
}

void SendQueue::enqueueForced(std::string text) {
    // Ignores closed_ as well, but once closed takeNext hands out nothing, so a message forced in
    // then stays until clear().
    changeAndNotify([&] { fifo_.push_back(std::move(text)); });
}

void SendQueue::refuseNew() {
    changeAndNotify([&] { refusingNew_ = true; });
}

bool SendQueue::refusingNew() const {
    return refusingNew_;
}

void SendQueue::clear() {
    changeAndNotify([&] { fifo_.clear(); });
}

void SendQueue::close() {
    changeAndNotify([&] { closed_ = true; });
}

bool SendQueue::closed() const {
    return closed_;
}

std::size_t SendQueue::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fifo_.size();
}

std::optional<std::string> SendQueue::takeNext(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // When the deadline passes with nothing waiting, the predicate is still false, and the empty
    // check below returns nullopt.
    cv_.wait_until(lock, deadline, [this] { return closed_ || woken_ || !fifo_.empty(); });
    // Consumes the wake, so a wake() made before this call ends only one wait, and that wait still
    // returns a waiting message if there is one.
    woken_ = false;
    if (closed_ || fifo_.empty())
        return std::nullopt;
    std::string text = std::move(fifo_.front());
    fifo_.pop_front();
    // Keeps waitDrained false until writeDone, even though the message has already left fifo_.
    ++inFlight_;
    return text;
}

void SendQueue::writeDone() {
    changeAndNotify([&] { --inFlight_; });
}

bool SendQueue::waitClosed(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_until(lock, deadline, [this] { return closed_.load(); });
}

void SendQueue::wake() {
    changeAndNotify([&] { woken_ = true; });
}

bool SendQueue::waitDrained(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ignores closed_, so a closed queue that still holds messages waits out the whole timeout.
    return cv_.wait_for(lock, timeout, [this] { return fifo_.empty() && inFlight_ == 0; });
}

}  // namespace zivra
