// Runs on the fuzzer's thread. Any datagram as an account server's reply: the outcome obeys the
// reply rules' bounds, and the device list read from "C" agrees with a full JSON parse of it.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "account/DeviceListParser.h"
#include "account/LoginMessage.h"

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto reply = zivra::LoginMessage::parseReply(text)) {
        check(reply->deviceCount >= 0);
        check(reply->deviceIds.size() <= static_cast<std::size_t>(reply->deviceCount));
        for (const int id : reply->deviceIds)
            check(id > 0);
        if (reply->outcome == zivra::LoginOutcome::Throttled) {
            check(reply->retryAfterSeconds >= 1 &&
                  reply->retryAfterSeconds <= zivra::LoginMessage::kMaxRetryAfterSeconds);
        } else {
            check(reply->retryAfterSeconds == 0);
        }
        if (reply->outcome != zivra::LoginOutcome::Accepted)
            check(reply->deviceCount == 0 && reply->deviceIds.empty());
    }
    // The streaming parser accepts exactly the JSON texts that are arrays.
    const auto list = zivra::DeviceListParser::parse(text);
    const auto dom = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    check(list.has_value() == (!dom.is_discarded() && dom.is_array()));
    if (list)
        check(static_cast<std::size_t>(list->count) == dom.size());
    return 0;
}
