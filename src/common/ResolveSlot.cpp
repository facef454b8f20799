// Resolver threads are detached; waiters run on whichever worker asked.
#include "common/ResolveSlot.h"

#include <algorithm>
#include <thread>

namespace zivra {

namespace {
// The longest sleep between stop checks, so shouldStop is polled at least every 50 ms while
// waiting.
constexpr std::chrono::milliseconds kSlice{50};
}

std::shared_ptr<ResolveSlot> ResolveSlot::start(std::string host, std::uint16_t port,
                                                Lookup lookup) {
    auto slot = std::make_shared<ResolveSlot>();
    std::thread([slot, host = std::move(host), port, lookup = std::move(lookup)] {
        Ipv4Endpoint result;
        // An empty lookup counts as a failed resolution rather than a call on an empty function.
        const bool ok = lookup && lookup(host, port, result);
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->done = true;
            slot->ok = ok;
            if (ok)
                slot->endpoint = result;
        }
        // Notified after the lock is released. done is set under the lock, so a waiter that checks
        // it cannot miss the result.
        slot->cv.notify_all();
    }).detach();
    return slot;
}

std::optional<Ipv4Endpoint> ResolveSlot::waitFor(const std::shared_ptr<ResolveSlot>& slot,
                                                 std::chrono::milliseconds timeout,
                                                 const StopCheck& shouldStop) {
    if (!slot)
        return std::nullopt;
    // The deadline is fixed once, so slices and stop checks do not extend the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(slot->mutex);
    while (!slot->done) {
        if (shouldStop) {
            // The stop check belongs to the caller and may take its own locks.
            lock.unlock();
            const bool stop = shouldStop();
            lock.lock();
            if (stop)
                return std::nullopt;
            // The resolver may have finished while the lock was released for the stop check.
            if (slot->done)
                break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        // This wakes on notify, at the deadline or after one slice, and the loop rechecks done in
        // every case.
        slot->cv.wait_until(lock, std::min(deadline, now + kSlice));
    }
    if (!slot->ok)
        return std::nullopt;
    // The endpoint is copied out while the lock is still held.
    return slot->endpoint;
}

std::optional<Ipv4Endpoint> ResolveSlot::resolve(std::string host, std::uint16_t port,
                                                 std::chrono::milliseconds timeout,
                                                 const StopCheck& shouldStop, Lookup lookup) {
    return waitFor(start(std::move(host), port, std::move(lookup)), timeout, shouldStop);
}

}  // namespace zivra
