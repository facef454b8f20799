#pragma once
// Value types; any thread.
// What one login brought back from the account server.

#include <vector>

namespace zivra {

enum class LoginOutcome : int {
    Accepted = 0,
    Rejected = 1,   // wrong account or password
    Throttled = 2,  // the server asks to wait retryAfterSeconds
    NoServer = 3,   // no candidate gave a login reply (or sockets could not be started)
};

struct AccountReply {
    LoginOutcome outcome = LoginOutcome::NoServer;
    int deviceCount = 0;         // elements of the account's device array
    std::vector<int> deviceIds;  // their ids above 0, in array order
    int retryAfterSeconds = 0;   // Throttled only, at least 1

    friend bool operator==(const AccountReply&, const AccountReply&) = default;
};

}  // namespace zivra
