#pragma once
// A scripted firmware server behind the FwChannel interface: every request is recorded and
// answered by a test function with the replies that "arrive" for it, in order; the channel
// returns the first one its filter accepts, as the UDP channel would within one wait. Runs on
// whichever thread calls exchange (the test's or the client's worker).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "firmware/FwChannel.h"

namespace zivra::test {

class ScriptedFwChannel : public FwChannel {
  public:
    using Json = nlohmann::json;
    using Responder = std::function<std::vector<Json>(const Json& request)>;

    ScriptedFwChannel(std::string server, Responder respond)
        : server_(std::move(server)), respond_(std::move(respond)) {}

    std::optional<Json> exchange(const std::string& request, const ReplyFilter& filter) override {
        const Json parsed = Json::parse(request);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(parsed);
        }
        for (auto& reply : respond_(parsed)) {
            if (reply.is_object() && (!filter || filter(reply)))
                return reply;
        }
        return std::nullopt;
    }
    const std::string& server() const override { return server_; }

    std::vector<Json> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The "O" of every request, in order.
    std::vector<long long> offsets() const {
        std::vector<long long> out;
        for (const auto& r : requests())
            out.push_back(r.value("O", -1LL));
        return out;
    }

  private:
    const std::string server_;
    const Responder respond_;
    mutable std::mutex mutex_;
    std::vector<Json> requests_;
};

}  // namespace zivra::test
