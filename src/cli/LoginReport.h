#pragma once
// Any thread; pure. The output of zivra-cli login: plain lines or one JSON object. Never
// holds the password: it is not passed in.

#include <string>
#include <vector>

#include "account/AccountReply.h"

namespace zivra {

class LoginReport {
  public:
    // Accepted: "accepted: N devices" and one device id per line. Otherwise one line saying
    // what happened (servers: the candidates tried, for NoServer).
    static std::string plain(const AccountReply& reply, const std::vector<std::string>& servers);
    // {"outcome":"accepted"|"rejected"|"throttled"|"noServer", deviceCount and deviceIds when
    // accepted, retryAfterSeconds when throttled, servers when no server answered}.
    static std::string json(const AccountReply& reply, const std::vector<std::string>& servers);
};

}  // namespace zivra
