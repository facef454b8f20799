#pragma once
// The --json output of zivra-cli: one compact UTF-8 JSON text per command, members in
// ascending key order, followed by a newline. Pure functions of their input.

#include <string>
#include <vector>

#include "cli/DeviceReport.h"
#include "reach/LanDeviceTable.h"
#include "reach/UsbPorts.h"

namespace zivra {

class JsonReport {
  public:
    // [{"friendlyName","instanceId","port"}, ...]; [] when there is none.
    static std::string list(const std::vector<UsbPortInfo>& ports,
                            const std::vector<LanDeviceInfo>& lan = {});

    // {"boardType","channelCount","channels":[{"mvPerDiv","name","rangeIndex"}],
    //  "deviceNumber","firmwareVersion","name","port","sampleIntervalUs"}
    static std::string info(const DeviceReport& report);

    // info's members, channels with "sampleIntervalUs" and "samples" added, and
    // "statistics":{"badChunks","frames","receivedBytes","sentFailed","sentOk"}.
    static std::string capture(const DeviceReport& report);
};

}  // namespace zivra
