#pragma once
// Main thread. The account server's side of a login: what it answers to one datagram, from
// the options it was started with. No sockets here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccountSimOptions.h"

namespace zivra::accountsim {

struct Answer {
    std::string log;                // the line to print, never with the password
    std::vector<std::string> junk;  // sent before the reply (--junk)
    std::optional<std::string> reply;
};

Answer answerDatagram(const AccountSimOptions& options, std::string_view datagram);

// An accepted login reply listing device 666, sent from the wrong address (--decoy-from).
std::string decoyReply();

}  // namespace zivra::accountsim
