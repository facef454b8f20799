#pragma once
// Scripted TransportLink for session tests: records every write with its time, can be closed,
// can refuse writes, and can hold a write until the test releases it. Tests wait for the n-th
// write (or any condition over the writes) with a deadline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/TransportLink.h"

namespace zivra::test {

class FakeTransport : public TransportLink {
  public:
    using Clock = std::chrono::steady_clock;

    struct Write {
        std::string text;
        Clock::time_point at;
        bool accepted = false;
    };

    explicit FakeTransport(bool lan = false) : lan_(lan) {}

    bool send(const std::string& text) override;
    bool isOpen() const override;
    bool isLan() const override { return lan_; }

    // What a concrete link's open/close would do; the session reaches them through its
    // openLink/closeLink callbacks.
    bool open();
    void close();

    void setOpenResult(bool ok);
    void setOpen(bool open);
    void setRefuseWrites(bool refuse);
    // While held, send blocks until released (a write that does not complete).
    void holdWrites(bool hold);

    int openCalls() const;
    int closeCalls() const;
    std::vector<Write> writes() const;
    std::vector<std::string> texts() const;
    std::size_t writeCount() const;
    // Writes currently blocked inside send.
    int blockedWrites() const;

    // Times at which isOpen answered false (the sender asks once per message it takes).
    std::vector<Clock::time_point> closedChecks() const;
    bool waitForClosedChecks(std::size_t n, std::chrono::milliseconds timeout) const;

    bool waitForWrites(std::size_t n, std::chrono::milliseconds timeout) const;
    bool waitUntil(const std::function<bool(const std::vector<Write>&)>& done,
                   std::chrono::milliseconds timeout) const;
    bool waitForBlockedWrite(std::chrono::milliseconds timeout) const;
    bool waitForOpenCalls(int n, std::chrono::milliseconds timeout) const;

  private:
    const bool lan_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Write> writes_;
    mutable std::vector<Clock::time_point> closedChecks_;
    bool open_ = false;
    bool openResult_ = true;
    bool refuse_ = false;
    bool hold_ = false;
    int blocked_ = 0;
    int openCalls_ = 0;
    int closeCalls_ = 0;
};

}  // namespace zivra::test
