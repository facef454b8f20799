#pragma once
// Turns the DEVICE argument of zivra-cli into the key and port a session is opened with: a
// serial port or USB instance id, or a network device (NetworkDevice: key "wifi" or "cloud",
// port = the text as given). Pure: the caller supplies the current USB listing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DeviceKey.h"
#include "reach/UsbPorts.h"

namespace zivra {

struct ResolvedDevice {
    DeviceKey key;          // kind "usb": id = the instance id when known, else the port;
                            // "wifi" / "cloud" for network devices
    std::wstring portName;  // what the transport opens when the lookup by instance id fails

    friend bool operator==(const ResolvedDevice&, const ResolvedDevice&) = default;
};

class DeviceResolver {
  public:
    // An instance id contains "VID_" (any letter case) or a backslash; anything else is a port.
    static bool isInstanceId(std::wstring_view device);

    // Instance id: the listed instrument with that id (exact spelling first, then ignoring ASCII
    // letter case, as Windows treats instance ids); nothing when none is listed. Port: always
    // resolves; the key takes the instance id of a listed instrument on that port, else the
    // port itself.
    static std::optional<ResolvedDevice> resolve(std::wstring_view device,
                                                 const std::vector<UsbPortInfo>& ports);
};

}  // namespace zivra
