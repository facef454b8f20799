#pragma once
// The sending half of a device session: the bounded queue, the sender thread that writes it
// paced, the keep-alive while the session is identified, and the stop sequence that drains the
// queue and closes the link.
//
// Threads: the sender thread for the object's whole life; the stop sequence's detached thread,
// which holds only shared copies and may outlive the object; any thread for the public members.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "link/SessionTiming.h"

namespace zivra {

class SendQueue;
class StopLatch;
class TransportLink;

class SessionSender {
  public:
    using CloseLink = std::function<void()>;

    SessionSender(std::shared_ptr<TransportLink> transport, SessionTiming timing);
    // Closes the queue and joins the sender thread (a write hanging in the link delays this).
    ~SessionSender();
    SessionSender(const SessionSender&) = delete;
    SessionSender& operator=(const SessionSender&) = delete;

    // Queues one message; false when it is empty, the queue is full, or stop() has begun.
    bool enqueue(std::string text);
    // Drops the messages still waiting (a lost connection's leftovers).
    void clear();
    // True once stop() has begun: nothing new is accepted.
    bool stopping() const;

    // While on, the sender writes the keep-alive (a LAN link: the LAN hello and then the
    // keep-alive) every keep-alive period, straight to the link. The first one of an identified
    // session is queued by the session; the period counts from when keep-alive was switched on.
    void setKeepAlive(bool on) { keepAlive_ = on; }

    // Stop sequence: refuses new messages and ends keep-alive at once, queues pauseMessage (if
    // any) even past the capacity, and returns. A detached thread then waits for openDone (the
    // link-opening step), lets the queue drain, closes the queue, calls closeLink, waits for
    // the sender thread to leave, and sets stopped, each wait bounded by the timing.
    void stop(std::string pauseMessage, std::shared_ptr<StopLatch> openDone, CloseLink closeLink,
              std::shared_ptr<StopLatch> stopped);

    // Queued messages written, and those the link did not take (or that met a closed link).
    std::int64_t sentOk() const { return sentOk_; }
    std::int64_t sentFailed() const { return sentFailed_; }

  private:
    void run();

    const std::shared_ptr<TransportLink> transport_;
    const SessionTiming timing_;
    const std::shared_ptr<SendQueue> queue_;
    const std::shared_ptr<StopLatch> exited_;
    std::atomic<bool> keepAlive_{false};
    std::atomic<std::int64_t> sentOk_{0};
    std::atomic<std::int64_t> sentFailed_{0};
    std::thread thread_;
};

}  // namespace zivra
