#pragma once
// Builds a DeviceSession over a SerialTransport wired the way every owner wires it: openLink and
// closeLink call the transport's open (with the key) and close, the read-timeout hook reaches
// the transport, and the transport's receive and link-state callbacks forward to the session
// through weak references so the reader thread never keeps the session alive.

#include <memory>
#include <string>

#include "common/DeviceKey.h"
#include "link/DeviceSession.h"

namespace zivra {

class SerialTransport;

class SerialSessionFactory {
  public:
    struct Result {
        std::shared_ptr<DeviceSession> session;
        std::shared_ptr<SerialTransport> transport;
    };

    static Result create(const DeviceKey& key, const std::wstring& portName,
                         SessionTiming timing = {});
};

}  // namespace zivra
