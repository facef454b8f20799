// Worker threads: post and atomics only. Every callback the shell installs on a component with
// threads of its own is made here; each captures the poster and a number, nothing else, and
// the window's handler looks its tab up again by that number.
#include "shell/WorkerCallbacks.h"

#include <utility>

namespace zivra {

SessionHandle::Notify probeStateCallback(std::shared_ptr<AppMessagePoster> poster) {
    return [poster = std::move(poster)] { poster->post(AppMessage::SessionState, kProbeTabId); };
}

SessionHandle::Notify tabStateCallback(std::shared_ptr<AppMessagePoster> poster, std::int32_t id) {
    return [poster = std::move(poster), id] { poster->post(AppMessage::SessionState, id); };
}

SessionHandle::Notify tabDataCallback(std::shared_ptr<AppMessagePoster> poster, std::int32_t id) {
    return [poster = std::move(poster), id] { poster->post(AppMessage::SessionData, id); };
}

std::function<void()> lanListCallback(std::shared_ptr<AppMessagePoster> poster) {
    return [poster = std::move(poster)] {
        if (poster)
            poster->post(AppMessage::LanList, 0);
    };
}

std::function<void()> rendezvousResultCallback(std::shared_ptr<AppMessagePoster> poster) {
    return [poster = std::move(poster)] {
        if (poster)
            poster->post(AppMessage::RendezvousResult, 0);
    };
}

std::function<void(int)> rendezvousProgressCallback(std::shared_ptr<AppMessagePoster> poster) {
    return [poster = std::move(poster)](int step) {
        if (poster)
            poster->post(AppMessage::RendezvousProgress, step);
    };
}

}  // namespace zivra
