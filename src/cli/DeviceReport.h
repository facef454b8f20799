#pragma once
// What zivra-cli prints about one instrument: its identity, the channel snapshot and the
// session's statistics, copied out of the session at one moment. A value type.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ChannelModel.h"
#include "link/DeviceSession.h"

namespace zivra {

struct DeviceReport {
    std::wstring port;
    std::int32_t boardType = 0;
    std::int32_t deviceNumber = 0;
    std::int32_t channelCount = 0;
    std::int32_t firmwareVersion = -1;
    std::wstring name;
    double sampleIntervalUs = 0.0;
    // receivedSnapshot: the samples the instrument sent, in screen units
    std::vector<ChannelModel> channels;
    SessionStatistics statistics;

    // Reads the getters and takes a receivedSnapshot; any thread.
    static DeviceReport from(const DeviceSession& session, std::wstring port);

    friend bool operator==(const DeviceReport&, const DeviceReport&) = default;
};

}  // namespace zivra
