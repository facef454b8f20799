// Runs on the firmware server client's worker thread.
#include "firmware/FwServerLocator.h"

#include "firmware/FwServerCandidates.h"

namespace zivra {

// Each channel that fails is destroyed before the next candidate is opened, and with no opener
// every candidate is skipped. On failure lastGood stays as it was, and the text lists all
// candidates, including those that could not be opened.
FwServerLocator::Found FwServerLocator::search(const std::vector<std::string>& candidates,
                                               const Opener& open, const std::string& probe,
                                               const FwChannel::ReplyFilter& filter,
                                               std::string& lastGood) {
    Found found;
    for (const auto& candidate : candidates) {
        auto channel = open ? open(candidate) : nullptr;
        if (!channel)
            continue;
        if (channel->exchange(probe, filter)) {
            lastGood = candidate;
            found.channel = std::move(channel);
            return found;
        }
    }
    found.failure = FwServerCandidates::unreachableText(candidates);
    return found;
}

}  // namespace zivra
