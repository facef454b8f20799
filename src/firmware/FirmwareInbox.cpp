// push and wake on any thread (the session's receive thread, the owner's), the waits on the
// updater's worker.
#include "firmware/FirmwareInbox.h"

namespace zivra {

void FirmwareInbox::push(std::string text) {
    if (text.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (texts_.size() >= kCapacity)
            texts_.pop_front();
        texts_.push_back(std::move(text));
    }
    cv_.notify_all();
}

void FirmwareInbox::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.clear();
}

void FirmwareInbox::wake() {
    // Taking the mutex orders the flag the waiter checks before this notification.
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

bool FirmwareInbox::waitFor(Clock::time_point deadline, const Match& match,
                            const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        while (!texts_.empty()) {
            std::string text = std::move(texts_.front());
            texts_.pop_front();
            if (match(text))
                return true;
        }
        if (cancel || Clock::now() >= deadline)
            return false;
        cv_.wait_until(lock, deadline);
    }
}

bool FirmwareInbox::sleepUntil(Clock::time_point deadline, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancel) {
        if (Clock::now() >= deadline)
            return true;
        cv_.wait_until(lock, deadline);
    }
    return false;
}

std::size_t FirmwareInbox::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.size();
}

}  // namespace zivra
