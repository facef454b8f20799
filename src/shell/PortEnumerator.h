#pragma once
// Called on the user-interface thread.

#include <vector>

#include "reach/UsbPorts.h"

namespace zivra {

// Lists the USB instruments present now, in the system's order.
class PortEnumerator {
  public:
    virtual ~PortEnumerator() = default;
    virtual std::vector<UsbPortInfo> enumerate() const = 0;
};

// The system's listing (enumerateUsbPorts).
const PortEnumerator& systemPortEnumerator();

}  // namespace zivra
