#pragma once
// Called on the user-interface thread only.
//
// Where the local network and the cloud join the device list and the connection flows: the
// LAN discovery list, the account's devices, the cloud attempt and its row texts, the LAN
// listener's status text, sessions over UDP and the datagram routes of open tabs. Every
// operation has a "nothing on the network" default, which is what the shell does without
// these components.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/DeviceKey.h"
#include "shell/DeviceListBuilder.h"
#include "shell/SessionHandle.h"

namespace zivra {

struct DeviceTab;
class TabList;

class NetworkReach {
  public:
    virtual ~NetworkReach() = default;

    // Cloud attempt upkeep at the start of each device-list refresh.
    virtual void upkeep(const TabList& /*tabs*/) {}
    virtual std::vector<DeviceListInputs::LanDevice> lanDevices() const { return {}; }
    virtual std::vector<std::int32_t> accountDevices() const { return {}; }
    virtual DeviceListInputs::CloudRow cloudRow() const { return {}; }
    // The LAN listener's part of the status line.
    virtual std::wstring statusText() const { return {}; }

    // connectDevice of a "cloud" key (starts the rendezvous).
    virtual void connectCloud(const DeviceKey& /*key*/) {}
    // A session to an instrument on the local network (port 1258); empty when impossible.
    virtual std::shared_ptr<SessionHandle> createLanSession(const DeviceKey& /*key*/,
                                                            const std::wstring& /*host*/) {
        return nullptr;
    }
    // Datagram routes of a tab: added when it opens, removed before its session stops.
    virtual void tabOpened(const DeviceTab& /*tab*/) {}
    virtual void tabClosing(const DeviceTab& /*tab*/) {}
};

}  // namespace zivra
