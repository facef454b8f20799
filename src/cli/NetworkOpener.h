#pragma once
// zivra-cli's way onto the network: a NetworkStack for the one command, a session to an
// instrument on the local network or, through the rendezvous, to an instrument of the
// account, and the instruments heard on the local network for a while.
//
// Runs on zivra-cli's main thread; the stack's workers only queue what they report, and the
// waiting loop here prints it, so every line is written from the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/NetworkDevice.h"
#include "link/DeviceSession.h"
#include "link/TransportLink.h"
#include "reach/LanDeviceTable.h"
#include "reach/NetworkStack.h"

namespace zivra {

class NetworkOpener {
  public:
    struct Hooks {
        std::function<void(const std::string& line)> progress;  // one line for stderr; optional
        std::function<bool()> interrupted;                      // polled; optional
        // Seams for tests; the defaults are the system's.
        std::function<NetworkStack::Options()> options;
    };

    struct Opened {
        std::shared_ptr<void> keepAlive;         // the stack; outlives the session
        std::shared_ptr<DeviceSession> session;  // wired and routed, not started
        std::shared_ptr<TransportLink> link;
        std::string error;  // why there is no session
        bool interrupted = false;
    };

    struct Listing {
        std::vector<LanDeviceInfo> devices;  // heard within the time, in key order
        std::string error;
        bool interrupted = false;
    };

    static Opened open(const NetworkDevice& device, const Hooks& hooks);
    static Listing listLan(double seconds, const Hooks& hooks);

    // The progress line for a rendezvous step (-1..-11, 45..1, 0).
    static std::string progressText(int step);
};

}  // namespace zivra
