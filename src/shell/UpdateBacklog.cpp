// push runs on a session's worker thread, the rest on the user-interface thread.
#include "shell/UpdateBacklog.h"

#include <utility>

namespace zivra {

void UpdateBacklog::keep(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    keeping_ = on;
    // Clearing on every call, on or off, means a recording never starts with updates left from an
    // earlier one.
    updates_.clear();
}

bool UpdateBacklog::keeping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keeping_;
}

void UpdateBacklog::push(std::vector<ChannelModel> update) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!keeping_)
        return;
    // At the cap the oldest update is dropped first, so the deque never holds more than
    // kMaxUpdates.
    if (updates_.size() == kMaxUpdates)
        updates_.pop_front();
    updates_.push_back(std::move(update));
}

std::vector<std::vector<ChannelModel>> UpdateBacklog::take() {
    std::vector<std::vector<ChannelModel>> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.reserve(updates_.size());
    for (auto& u : updates_)
        taken.push_back(std::move(u));
    // The moved-from entries are removed, so a second take returns nothing until new pushes
    // arrive.
    updates_.clear();
    return taken;
}

}  // namespace zivra
