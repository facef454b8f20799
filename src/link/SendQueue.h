#pragma once
// Outgoing messages of one session, shared by the session, its sender thread and its stop
// thread (any of them; internally synchronised). Bounded: enqueue refuses past 64 waiting
// messages; only the stop sequence's pause message goes beyond that.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace zivra {

class SendQueue {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 64;

    // Appends unless text is empty, new messages are refused, the queue is closed or full.
    bool enqueue(std::string text);
    // Appends past the capacity and even when new messages are refused (the pause on stop).
    void enqueueForced(std::string text);
    // From now on enqueue refuses everything (the session is stopping).
    void refuseNew();
    bool refusingNew() const;
    // Drops every waiting message (not one the sender is writing already).
    void clear();
    // Marks the queue closed; the sender leaves its loop.
    void close();
    bool closed() const;
    std::size_t waiting() const;

    // Sender side. Waits for a message until the deadline, the queue closes, or wake(); the
    // message taken counts as being written until writeDone().
    std::optional<std::string> takeNext(Clock::time_point deadline);
    void writeDone();
    // Sleeps until the deadline; returns early (true) when the queue closes.
    bool waitClosed(Clock::time_point deadline);
    // Makes a waiting takeNext return so that its caller looks at its own state again.
    void wake();

    // Stop side: waits until nothing is waiting or being written; false after the timeout.
    bool waitDrained(std::chrono::milliseconds timeout);

  private:
    // Runs change under the mutex, then wakes every waiter.
    template <typename Change>
    void changeAndNotify(Change&& change);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> fifo_;
    std::int32_t inFlight_ = 0;
    // Written under the mutex (waiters test them), read without it by the getters.
    std::atomic<bool> refusingNew_{false};
    std::atomic<bool> closed_{false};
    bool woken_ = false;
};

}  // namespace zivra
