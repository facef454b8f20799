// Runs on the user-interface thread; the callbacks it installs run on the session's workers.
#include "shell/LiveSession.h"

#include <utility>

namespace zivra {

LiveSession::LiveSession(std::shared_ptr<DeviceSession> session,
                         std::shared_ptr<TransportLink> transport)
    : session_(std::move(session)), transport_(std::move(transport)) {}

std::wstring LiveSession::channelName(std::int32_t channel) const {
    return session_->channelName(channel);
}

std::int32_t LiveSession::rangeIndex(std::int32_t channel) const {
    return session_->rangeIndex(channel);
}

std::vector<ChannelModel> LiveSession::channelSnapshot() const {
    return session_->channelSnapshot();
}

// False when the handle was built without a transport; otherwise this is the transport's own view
// of whether it is open.
bool LiveSession::linkOpen() const {
    return transport_ && transport_->isOpen();
}

bool LiveSession::waitStopped(std::uint32_t milliseconds) {
    return session_->waitStopped(milliseconds);
}

bool LiveSession::enqueue(std::string text) {
    return session_->enqueue(std::move(text));
}

bool LiveSession::stepRange(std::int32_t channel, bool up) {
    return session_->stepRange(channel, up);
}

bool LiveSession::setChannelVisible(std::int32_t channel, bool visible) {
    return session_->setChannelVisible(channel, visible);
}

bool LiveSession::channelVisible(std::int32_t channel) const {
    return session_->channelVisible(channel);
}

void LiveSession::setOnStateChanged(Notify fn) {
    // An empty Notify clears the session's callback instead of being wrapped, since the wrapper
    // would call an empty function on the worker.
    if (!fn) {
        session_->setOnStateChanged({});
        return;
    }
    // The adapter drops the DeviceSession argument, which the shell's Notify does not take.
    session_->setOnStateChanged([fn = std::move(fn)](DeviceSession&) { fn(); });
}

void LiveSession::setOnData(Notify fn) {
    if (!fn) {
        session_->setOnData({});
        return;
    }
    // The lambda holds its own copy of backlog_, so the backlog lives as long as the installed
    // callback. A snapshot is pushed only while keepUpdates(true) is in force, and fn runs after
    // the push.
    session_->setOnData([fn = std::move(fn), backlog = backlog_](DeviceSession& s) {
        // Taken here, on the worker, before the next update replaces it.
        if (backlog->keeping())
            backlog->push(s.updateSnapshot());
        fn();
    });
}

}  // namespace zivra
