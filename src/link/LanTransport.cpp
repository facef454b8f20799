// Threads: see LanTransport.h.
#include "link/LanTransport.h"

namespace zivra {
namespace {

std::string asciiHost(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text)
        out += (c >= 1 && c <= 127) ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

LanTransport::LanTransport(const std::wstring& hostText, std::uint16_t port)
    : hostText_(hostText), host_(asciiHost(hostText)), port_(port) {}

LanTransport::~LanTransport() = default;

bool LanTransport::open() {
    // There is no socket to open, so opening always succeeds.
    open_ = true;
    return true;
}

void LanTransport::close() {
    // The exchange lets only the call that turns the flag from true to false report the link as
    // down; a repeated close, or a close before open, reports nothing.
    if (!open_.exchange(false))
        return;
    StateCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The callback is copied under the lock and called without it, so a callback that calls a
        // setter cannot deadlock on lock_.
        fn = onState_;
    }
    if (fn)
        fn(false);
}

void LanTransport::deliver(const std::string& payload) {
    if (!open_)
        return;
    ReceiveCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = onReceive_;
    }
    if (fn)
        fn(payload.data(), payload.size());
}

bool LanTransport::send(const std::string& text) {
    if (!open_)
        return false;
    DatagramSender fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = sender_;
    }
    // Without an installed sender this returns false; otherwise it returns the sender's result.
    return fn && fn(host_, port_, text);
}

void LanTransport::setSender(DatagramSender fn) {
    std::lock_guard<std::mutex> lock(lock_);
    sender_ = std::move(fn);
}

void LanTransport::setOnReceive(ReceiveCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onReceive_ = std::move(fn);
}

void LanTransport::setOnState(StateCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onState_ = std::move(fn);
}

}  // namespace zivra
