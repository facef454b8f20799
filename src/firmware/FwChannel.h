#pragma once
// One firmware server as the operations see it: a request goes out, the reply that answers it
// comes back, or nothing does. The worker thread of the firmware server client owns it.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zivra {

class FwChannel {
  public:
    // Tells the reply to this request from late answers to earlier ones.
    using ReplyFilter = std::function<bool(const nlohmann::json& reply)>;

    virtual ~FwChannel() = default;

    // Sends request and returns the first reply object that filter accepts (any object when
    // filter is empty), after the channel's attempts; nothing when none came.
    virtual std::optional<nlohmann::json> exchange(const std::string& request,
                                                   const ReplyFilter& filter) = 0;

    // The server's "host:port", as it was found.
    virtual const std::string& server() const = 0;
};

}  // namespace zivra
