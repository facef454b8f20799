#pragma once
// Bounded, event-driven waiting for things that callbacks report from other threads.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zivra::test {

class Waiter {
  public:
    // Runs fn under the waiter's mutex and wakes every waiter.
    void update(const std::function<void()>& fn) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn();
        }
        cv_.notify_all();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, done);
    }

    template <typename T>
    T read(const std::function<T()>& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace zivra::test
