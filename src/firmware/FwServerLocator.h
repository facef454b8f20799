#pragma once
// Finds the firmware server: tries the candidates in order with the operation's first request
// as the probe, and keeps the channel of the first that answers. Runs on the firmware server
// client's worker thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FwChannel.h"

namespace zivra {

class FwServerLocator {
  public:
    // A channel to one "host:port" candidate; nothing when it cannot be resolved or no socket
    // can be made for it.
    using Opener = std::function<std::unique_ptr<FwChannel>(const std::string& candidate)>;

    struct Found {
        std::unique_ptr<FwChannel> channel;  // empty when no candidate answered
        std::wstring failure;  // "无法连接升级服务器（...）" then, else empty
    };

    // candidates in the order to try (the last good server first). On success lastGood becomes
    // the answering candidate. The probe's reply is not used.
    static Found search(const std::vector<std::string>& candidates, const Opener& open,
                        const std::string& probe, const FwChannel::ReplyFilter& filter,
                        std::string& lastGood);
};

}  // namespace zivra
