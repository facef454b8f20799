// Threads: see RelayTransport.h.
#include "link/RelayTransport.h"

#include <nlohmann/json.hpp>

#include "link/MessageCodec.h"

namespace zivra {

RelayTransport::RelayTransport(std::string deviceHost, std::uint16_t devicePort,
                               std::string relayHost)
    : deviceHost_(std::move(deviceHost)),
      devicePort_(devicePort),
      relayHost_(std::move(relayHost)) {}

RelayTransport::~RelayTransport() = default;

bool RelayTransport::open() {
    open_ = true;
    return true;
}

void RelayTransport::close() {
    if (!open_.exchange(false))
        return;
    StateCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = onState_;
    }
    if (fn)
        fn(false);
}

void RelayTransport::deliver(const std::string& text) {
    if (!open_)
        return;
    // Any message received while open marks the instrument as heard, which stops the pokes on
    // later sends.
    heard_ = true;
    ReceiveCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = onReceive_;
    }
    if (fn)
        fn(text.data(), text.size());
}

bool RelayTransport::rearm() {
    // The exchange clears the flag and returns its earlier value in one step, so concurrent
    // callers see true at most once per message heard.
    return heard_.exchange(false);
}

std::string RelayTransport::addRelayAddress(const std::string& text) const {
    nlohmann::json j;
    // Unparsable text, or JSON that is not an object such as an array, gives an empty result, and
    // send treats that as failure.
    if (!tryParseMessage(text, j) || !j.is_object())
        return {};
    // "DA" and "DP" replace any members of the same name. The dump below replaces invalid UTF-8
    // instead of throwing.
    j["DA"] = deviceHost_;
    j["DP"] = static_cast<unsigned>(devicePort_);
    // nlohmann's default object is a std::map: members come out in ascending key order.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool RelayTransport::send(const std::string& text) {
    if (!open_)
        return false;
    DatagramSender fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = sender_;
    }
    if (!fn)
        return false;
    const std::string wrapped = addRelayAddress(text);
    // Text that is not an object sends nothing, not even the poke.
    if (wrapped.empty())
        return false;
    // Until a message is heard, every send is preceded by a poke, whose own result is ignored;
    // only the wrapped message's result is returned.
    if (!heard_) {
        // The poke comes out as {"DA":deviceHost,"DP":devicePort,"M":250}, with members in key
        // order.
        const std::string poke = addRelayAddress(
            "{\"M\":" + std::to_string(static_cast<int>(MessageCode::RelayPoke)) + "}");
        if (!poke.empty())
            fn(relayHost_, kRelayPort, poke);
    }
    return fn(relayHost_, kRelayPort, wrapped);
}

void RelayTransport::setSender(DatagramSender fn) {
    std::lock_guard<std::mutex> lock(lock_);
    sender_ = std::move(fn);
}

void RelayTransport::setOnReceive(ReceiveCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onReceive_ = std::move(fn);
}

void RelayTransport::setOnState(StateCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onState_ = std::move(fn);
}

}  // namespace zivra
