#pragma once
// Runs on the user-interface thread only.

#include <vector>

#include "engine/ChannelListProvider.h"
#include "engine/VirtualChannelSet.h"

namespace zivra {

// The virtual channel set as a source of the waveform view: its current channels on demand.
class VirtualSetSource final : public ChannelListProvider {
  public:
    explicit VirtualSetSource(const VirtualChannelSet& set) : set_(set) {}
    std::vector<ChannelModel> channelList() const override { return set_.channelList(); }

  private:
    const VirtualChannelSet& set_;
};

}  // namespace zivra
