#pragma once
// The readable output of zivra-cli: UTF-8 lines, "Label:" padded to one column and the value
// written with the engine's formatters where one exists. Pure functions of their input.

#include <string>
#include <vector>

#include "cli/DeviceReport.h"
#include "reach/LanDeviceTable.h"
#include "reach/UsbPorts.h"

namespace zivra {

class PlainReport {
  public:
    // One line per instrument: instance id, port and friendly name separated by tabs. Nothing
    // when there is none.
    static std::string list(const std::vector<UsbPortInfo>& ports,
                            const std::vector<LanDeviceInfo>& lan = {});

    // Port, name, device number, board type, firmware, channel count, sample interval, time
    // base, sample rate, then one line per channel with its range.
    static std::string info(const DeviceReport& report);

    // info's identity lines, one line per channel with its range and the count, minimum,
    // maximum and mean of its samples (screen units) followed by a strip of block characters
    // that sketches the waveform, and one line of statistics.
    static std::string capture(const DeviceReport& report);
};

}  // namespace zivra
