#pragma once
// Filled on a session's worker thread, taken on the user-interface thread.
//
// What each update of a session brought (its own samples, not the whole screen), kept while a
// recording runs until the window takes it. The window hears of updates through posted
// messages and may handle several at once: the screen then holds samples of updates it never
// saw, and in continuous mode it repeats samples it already wrote. The backlog gives the
// recorder every update once, in order.

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/ChannelModel.h"

namespace zivra {

class UpdateBacklog {
  public:
    // Updates beyond this wait for a window that stopped handling messages; the oldest go.
    static constexpr std::size_t kMaxUpdates = 4096;

    // Starts (or stops) keeping updates; either way what was kept is dropped.
    void keep(bool on);
    bool keeping() const;
    // Ignored unless keeping.
    void push(std::vector<ChannelModel> update);
    // Every update kept since the last take, oldest first.
    std::vector<std::vector<ChannelModel>> take();

  private:
    mutable std::mutex mutex_;
    bool keeping_ = false;
    std::deque<std::vector<ChannelModel>> updates_;
};

}  // namespace zivra
