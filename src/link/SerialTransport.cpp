// The parts of SerialTransport that are the same on every system; the port itself is in
// SerialTransport_posix.cpp and SerialTransport_win.cpp.
#include "link/SerialTransport.h"

namespace zivra {

void SerialTransport::setOnReceive(ReceiveCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onReceive_ = std::move(fn);
}

void SerialTransport::setOnState(StateCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onState_ = std::move(fn);
}

void SerialTransport::setOpeningHook(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(lock_);
    openingHook_ = std::move(fn);
}

void SerialTransport::runOpeningHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(lock_);
        hook = openingHook_;
    }
    if (hook)
        hook();
}

}  // namespace zivra
