// Runs on the sender thread (run), the stop sequence's detached thread, and the callers' threads
// for the rest; see the header.
#include "link/SessionSender.h"

#include <chrono>

#include "link/MessageCodec.h"
#include "link/SendQueue.h"
#include "link/StopLatch.h"
#include "link/TransportLink.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

}  // namespace

SessionSender::SessionSender(std::shared_ptr<TransportLink> transport, SessionTiming timing)
    : transport_(std::move(transport)),
      timing_(timing),
      queue_(std::make_shared<SendQueue>()),
      exited_(std::make_shared<StopLatch>()) {
    thread_ = std::thread(&SessionSender::run, this);
}

SessionSender::~SessionSender() {
    queue_->close();
    if (thread_.joinable())
        thread_.join();
}

bool SessionSender::enqueue(std::string text) {
    return queue_->enqueue(std::move(text));
}

void SessionSender::clear() {
    queue_->clear();
}

bool SessionSender::stopping() const {
    return queue_->refusingNew();
}

// Writes queued messages one at a time, at least the pace apart on paced (non-LAN) links, and
// the keep-alive every period while it is on.
void SessionSender::run() {
    const bool lan = transport_ && transport_->isLan();
    const bool pacing = !lan;
    const milliseconds keepAlivePeriod(timing_.keepAliveMs);
    const milliseconds pace(timing_.paceMs);
    bool keepAliveArmed = false;
    Clock::time_point keepAliveTime{};
    // End of the previous queued write. The gap is kept from there to the next write, not only
    // while messages are already waiting: one enqueued just after the sender found the queue
    // empty must not follow its predecessor at once.
    bool wrote = false;
    Clock::time_point lastWrite{};

    while (!queue_->closed()) {
        if (keepAlive_) {
            if (!keepAliveArmed) {
                keepAliveArmed = true;
                keepAliveTime = Clock::now();
            } else if (Clock::now() - keepAliveTime >= keepAlivePeriod) {
                if (transport_ && transport_->isOpen()) {
                    if (lan)
                        transport_->send(makeLanHello());
                    transport_->send(makeKeepAlive());
                }
                keepAliveTime = Clock::now();
                continue;
            }
        } else {
            keepAliveArmed = false;
        }

        if (pacing && wrote && Clock::now() < lastWrite + pace) {
            queue_->waitClosed(lastWrite + pace);
            continue;
        }

        // Keep-alive turns on without a wake-up, but always together with the enqueue of the
        // first keep-alive; the slice only bounds a missed one.
        const auto deadline =
            keepAliveArmed ? keepAliveTime + keepAlivePeriod : Clock::now() + milliseconds(50);
        auto text = queue_->takeNext(deadline);
        if (!text)
            continue;

        const bool ok = transport_ && transport_->isOpen() && transport_->send(*text);
        lastWrite = Clock::now();
        wrote = true;
        ++(ok ? sentOk_ : sentFailed_);
        queue_->writeDone();
    }
    exited_->set();
}

void SessionSender::stop(std::string pauseMessage, std::shared_ptr<StopLatch> openDone,
                         CloseLink closeLink, std::shared_ptr<StopLatch> stopped) {
    queue_->refuseNew();
    keepAlive_ = false;
    if (!pauseMessage.empty())
        queue_->enqueueForced(std::move(pauseMessage));

    // Detached with copies only, so it may outlive the sender and its session; the link stays
    // alive until it has been closed.
    std::thread([timing = timing_, transport = transport_, queue = queue_, exited = exited_,
                 openDone = std::move(openDone), closeLink = std::move(closeLink),
                 stopped = std::move(stopped)] {
        openDone->waitFor(timing.stopOpenWaitMs);
        queue->waitDrained(milliseconds(timing.stopDrainMs));
        queue->close();
        if (closeLink)
            closeLink();
        exited->waitFor(timing.stopSenderWaitMs);
        stopped->set();
    }).detach();
}

}  // namespace zivra
