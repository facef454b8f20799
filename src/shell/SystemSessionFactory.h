#pragma once
// Called on the user-interface thread.

#include "shell/SessionFactory.h"

namespace zivra {

// The program's sessions: serial ones over SerialTransport (SerialSessionFactory).
class SystemSessionFactory final : public SessionFactory {
  public:
    std::shared_ptr<SessionHandle> createSerial(const DeviceKey& key,
                                                const std::wstring& portName) override;
};

}  // namespace zivra
