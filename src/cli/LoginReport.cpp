// Any thread.
#include "cli/LoginReport.h"

#include <nlohmann/json.hpp>

namespace zivra {
namespace {

// Joins the entries with ", ", for example "a:1, b:2". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& servers) {
    std::string out;
    for (const std::string& s : servers)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

std::string LoginReport::plain(const AccountReply& reply, const std::vector<std::string>& servers) {
    switch (reply.outcome) {
        case LoginOutcome::Accepted: {
            // The count decides the noun: 1 gives "1 device" and 0 or 2 give "devices". Each id
            // then follows on its own line, taken from deviceIds apart from the count.
            std::string out = "accepted: " + std::to_string(reply.deviceCount) +
                              (reply.deviceCount == 1 ? " device\n" : " devices\n");
            for (const int id : reply.deviceIds)
                out += std::to_string(id) + "\n";
            return out;
        }
        case LoginOutcome::Rejected:
            return "rejected: wrong account or password\n";
        case LoginOutcome::Throttled:
            return "throttled: try again in " + std::to_string(reply.retryAfterSeconds) + " s\n";
        case LoginOutcome::NoServer:
            break;
    }
    return "no server: no account server answered (tried " + joined(servers) + ")\n";
}

std::string LoginReport::json(const AccountReply& reply, const std::vector<std::string>& servers) {
    nlohmann::json out = nlohmann::json::object();
    // Each outcome has an "outcome" member plus only its own extras: device data when accepted,
    // the wait when throttled, the tried servers when there is no server. The dump below writes
    // the keys in ascending order.
    switch (reply.outcome) {
        case LoginOutcome::Accepted:
            out["outcome"] = "accepted";
            out["deviceCount"] = reply.deviceCount;
            out["deviceIds"] = reply.deviceIds;
            break;
        case LoginOutcome::Rejected:
            out["outcome"] = "rejected";
            break;
        case LoginOutcome::Throttled:
            out["outcome"] = "throttled";
            out["retryAfterSeconds"] = reply.retryAfterSeconds;
            break;
        case LoginOutcome::NoServer:
            out["outcome"] = "noServer";
            out["servers"] = servers;
            break;
    }
    // These are the same compact, replacing dump settings as the other --json texts, with one
    // trailing newline.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace zivra
