// Runs on the user-interface thread.
//
// The program's clock and port listing behind the controllers' small interfaces.
#include "shell/PortEnumerator.h"
#include "shell/ShellClock.h"

namespace zivra {
namespace {

class SteadyClock final : public ShellClock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class SystemPorts final : public PortEnumerator {
  public:
    std::vector<UsbPortInfo> enumerate() const override { return enumerateUsbPorts(); }
};

}  // namespace

const ShellClock& steadyShellClock() {
    static const SteadyClock clock;
    return clock;
}

const PortEnumerator& systemPortEnumerator() {
    static const SystemPorts ports;
    return ports;
}

}  // namespace zivra
