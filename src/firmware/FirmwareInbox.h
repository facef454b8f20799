#pragma once
// The boot-loader replies received for one flashing run, first in first out, at most 64 (the
// oldest is dropped). The session's receive thread puts texts in; the updater's worker takes
// them out while it waits for an acknowledgement, dropping those that do not match.
// Threads: any thread pushes and wakes; one worker waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace zivra {

class FirmwareInbox {
  public:
    static constexpr std::size_t kCapacity = 64;
    using Clock = std::chrono::steady_clock;
    using Match = std::function<bool(const std::string& text)>;

    // Empty texts are ignored.
    void push(std::string text);
    // Wakes a waiter so it looks at its cancel flag again.
    void wake();
    // Drops every queued text: what arrived for an earlier run is no answer to the next.
    void clear();

    // Takes texts from the front until one matches (true). With none queued it waits; false when
    // cancel is set or the deadline passes first. Texts that do not match are dropped.
    bool waitFor(Clock::time_point deadline, const Match& match, const std::atomic<bool>& cancel);

    // Sleeps until the deadline (true) or until cancel is seen (false), leaving the queue alone.
    bool sleepUntil(Clock::time_point deadline, const std::atomic<bool>& cancel);

    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> texts_;
};

}  // namespace zivra
