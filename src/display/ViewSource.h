#pragma once
// Value type; user-interface thread.
//
// One source of the waveform view: a device (its session, observed weakly) or the virtual
// channel set (a provider the main window owns for longer than the view shows it).

#include <cstdint>
#include <memory>

#include "engine/ChannelListProvider.h"
#include "engine/ChannelSnapshotSource.h"

namespace zivra {

struct ViewSource {
    std::int32_t id = 0;  // the device tab's id; 0 for the virtual channel set
    std::weak_ptr<const ChannelSnapshotSource> session;  // device sources
    const ChannelListProvider* provider = nullptr;       // the virtual channel set

    bool isDevice() const { return provider == nullptr; }

    // Same id, same session (also when it has gone) and same provider.
    friend bool operator==(const ViewSource& a, const ViewSource& b) {
        return a.id == b.id && !a.session.owner_before(b.session) &&
               !b.session.owner_before(a.session) && a.provider == b.provider;
    }
};

}  // namespace zivra
