#pragma once
// Interface; implementations say which threads may call them.
//
// Something that hands out copies of its current channel records, taken consistently (under its
// own lock): a device session. The waveform view holds sources as weak references to this, so
// that a session that has gone simply contributes nothing.

#include <vector>

#include "engine/ChannelModel.h"

namespace zivra {

class ChannelSnapshotSource {
  public:
    virtual ~ChannelSnapshotSource() = default;
    virtual std::vector<ChannelModel> channelSnapshot() const = 0;
};

}  // namespace zivra
