#pragma once
// One-shot flag shared between a session and its worker threads. Never cleared; a session
// that needs a fresh one replaces its shared pointer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zivra {

class StopLatch {
  public:
    void set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            flag_ = true;
        }
        cv_.notify_all();
    }

    bool waitFor(std::uint32_t milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return flag_; });
    }

    bool isSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return flag_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool flag_ = false;
};

}  // namespace zivra
