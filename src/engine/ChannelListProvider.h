#pragma once
// Interface; runs on the user-interface thread.
//
// A source of channels that is not a device (the virtual channel set): it computes its current
// channels as a list of records when asked.

#include <vector>

#include "engine/ChannelModel.h"

namespace zivra {

class ChannelListProvider {
  public:
    virtual ~ChannelListProvider() = default;
    virtual std::vector<ChannelModel> channelList() const = 0;
};

}  // namespace zivra
