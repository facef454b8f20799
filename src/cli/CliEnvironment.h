#pragma once
// What zivra-cli needs from the system, as replaceable functions: the USB listing, a wired
// session for a resolved device, and whether Ctrl+C was pressed. The program fills it with the
// real serial link; tests with fakes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/DeviceResolver.h"
#include "link/DeviceSession.h"
#include "link/TransportLink.h"
#include "reach/UsbPorts.h"

namespace zivra {

struct CliEnvironment {
    struct OpenedSession {
        std::shared_ptr<DeviceSession> session;  // wired to its link, not started
        std::shared_ptr<TransportLink> link;     // the session's link, to explain a failure
    };

    std::function<std::vector<UsbPortInfo>()> listPorts;
    std::function<OpenedSession(const ResolvedDevice&)> openSession;
    // True when the port is known not to exist; optional.
    std::function<bool(const std::wstring& port)> portMissing;
    // Polled while waiting; optional.
    std::function<bool()> interrupted;
    // The record folder of the settings, for record without --out; "." when not given.
    std::function<std::wstring()> recordFolder;
};

}  // namespace zivra
