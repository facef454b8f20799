#pragma once
// Outgoing messages of one session, shared by the session, its sender thread and its stop
// thread. Bounded: enqueue refuses past 64 waiting messages; only the stop sequence's pause
// message goes beyond that.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace zivra {

class SendQueue {
  public:
    static constexpr std::size_t kCapacity = 64;

    // Appends unless text is empty, sendClosed is set, the queue is closed or full.
    bool enqueue(std::string text, const std::atomic<bool>& sendClosed) {
        if (text.empty())
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (sendClosed.load() || closed || fifo.size() >= kCapacity)
                return false;
            fifo.push_back(std::move(text));
        }
        cv.notify_all();
        return true;
    }

    // Appends past the capacity and even when closed for new messages (the pause on stop).
    void enqueueForced(std::string text) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            fifo.push_back(std::move(text));
        }
        cv.notify_all();
    }

    // Drops every waiting message (not one the sender is writing already).
    void clear() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            fifo.clear();
        }
        cv.notify_all();
    }

    // Marks the queue closed; the sender thread leaves its loop.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        cv.notify_all();
    }

    std::size_t waiting() const {
        std::lock_guard<std::mutex> lock(mutex);
        return fifo.size();
    }

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> fifo;
    std::int32_t inFlight = 0;
    bool closed = false;
};

}  // namespace zivra
