#pragma once
// Any thread; pure.
// The login request and reply of the account server: one compact JSON object per datagram.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountReply.h"

namespace zivra {

class LoginMessage {
  public:
    static constexpr int kRequestCode = 12;  // "M" of a request
    static constexpr int kReplyCode = 247;   // "M" of a reply
    static constexpr int kReplyPort = 39;    // "P" of a reply
    static constexpr int kDefaultRetryAfterSeconds = 5;
    // A throttling reply's wait is shown to the user; longer waits are shown as this.
    static constexpr int kMaxRetryAfterSeconds = 86400;

    // The password as the server knows it: 1 to 10 ASCII digits with a value below 2^31.
    // Leading zeros carry no value. Empty for anything else.
    static std::optional<std::int32_t> passwordNumber(std::string_view password);

    // {"I":0,"K":appKey,"M":12,"PASS":number,"TEL":account}, compact, keys ascending, raw UTF-8.
    // Empty when the password has no number or the account is not valid UTF-8: such a
    // request could only stand for another password (0) or another account.
    static std::optional<std::string> buildRequest(std::string_view appKey,
                                                   std::string_view account,
                                                   std::string_view password);

    // The meaning of a login reply (a JSON object with "M" 247 and "P" 39); empty for any
    // other datagram.
    static std::optional<AccountReply> parseReply(std::string_view datagram);
};

}  // namespace zivra
