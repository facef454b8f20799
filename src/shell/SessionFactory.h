#pragma once
// Called on the user-interface thread.

#include <memory>
#include <string>

#include "common/DeviceKey.h"
#include "shell/SessionHandle.h"

namespace zivra {

// Creates the sessions the shell opens, wired as every owner wires them (open/close through
// the transport, receive and link state forwarded through weak references). The sessions are
// created, not started. Empty when the session cannot be created.
//
// The local-network and relay sessions join here (createLan, createRelay) together with the
// LAN discovery component whose socket they send through.
class SessionFactory {
  public:
    virtual ~SessionFactory() = default;
    virtual std::shared_ptr<SessionHandle> createSerial(const DeviceKey& key,
                                                        const std::wstring& portName) = 0;
};

}  // namespace zivra
