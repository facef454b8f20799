/*
 * A scripted transport for session tests: `send` and `isOpen` stand in for a real link, and the
 * test thread steers them through the setters and `holdWrites`. All state sits under one mutex and
 * one condition variable, and every change that a wait could depend on calls `notify_all`. Each
 * `waitFor…` and `waitUntil` method waits on that same variable with a deadline and re-checks its
 * condition under the lock.
 */
#include "FakeTransport.h"

namespace zivra::test {

// A held send counts itself in `blocked_` and notifies, so `waitForBlockedWrite` wakes, then
// sleeps until `holdWrites(false)`. The result is judged only after release, so closing the link
// or refusing writes during the hold decides the outcome.
bool FakeTransport::send(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (hold_) {
        ++blocked_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !hold_; });
        --blocked_;
    }
    const bool ok = open_ && !refuse_;
    // Refused writes and writes to a closed link are still recorded, with `accepted` false, so
    // tests can tell an attempted send from none.
    writes_.push_back({text, Clock::now(), ok});
    cv_.notify_all();
    return ok;
}

bool FakeTransport::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only negative answers are timestamped; `closedChecks_` is mutable because `isOpen` is const.
    if (!open_) {
        closedChecks_.push_back(Clock::now());
        cv_.notify_all();
    }
    return open_;
}

std::vector<FakeTransport::Clock::time_point> FakeTransport::closedChecks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closedChecks_;
}

bool FakeTransport::waitForClosedChecks(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // `wait_for` with a predicate returns the predicate's value, so a timeout with at least n
    // checks still yields true.
    return cv_.wait_for(lock, timeout, [&] { return closedChecks_.size() >= n; });
}

bool FakeTransport::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++openCalls_;
    // A failing `open` still counts as a call but leaves `open_` unchanged, so a link that was
    // already open stays open.
    if (openResult_)
        open_ = true;
    cv_.notify_all();
    return openResult_;
}

void FakeTransport::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closeCalls_;
    open_ = false;
    cv_.notify_all();
}

void FakeTransport::setOpenResult(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    openResult_ = ok;
}

void FakeTransport::setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
}

void FakeTransport::setRefuseWrites(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
}

void FakeTransport::holdWrites(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = hold;
    }
    // Notifies after the lock is released, so a sender held in `send` can take the mutex at once.
    cv_.notify_all();
}

int FakeTransport::openCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openCalls_;
}

int FakeTransport::closeCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closeCalls_;
}

std::vector<FakeTransport::Write> FakeTransport::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<std::string> FakeTransport::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(writes_.size());
    for (const auto& w : writes_)
        out.push_back(w.text);
    return out;
}

std::size_t FakeTransport::writeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_.size();
}

int FakeTransport::blockedWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocked_;
}

bool FakeTransport::waitForWrites(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return writes_.size() >= n; });
}

bool FakeTransport::waitUntil(const std::function<bool(const std::vector<Write>&)>& done,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // `done` runs under the transport's mutex, so it must not call this transport's accessors,
    // which would lock the same mutex again.
    return cv_.wait_for(lock, timeout, [&] { return done(writes_); });
}

bool FakeTransport::waitForBlockedWrite(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // True once any send is held, whether it started before or during this wait.
    return cv_.wait_for(lock, timeout, [&] { return blocked_ > 0; });
}

bool FakeTransport::waitForOpenCalls(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return openCalls_ >= n; });
}

}  // namespace zivra::test
