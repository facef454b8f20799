#pragma once
// Time constants of a DeviceSession. The defaults are the protocol's; tests shorten them to
// keep the suite fast while asserting the same ordering.

#include <cstdint>

namespace zivra {

struct SessionTiming {
    std::uint32_t identifySliceMs = 50;    // how often the identification worker looks
    std::uint32_t identifySlices = 40;     // slices between two identity queries (2 s)
    std::uint32_t identifyAttempts = 4;    // identity queries before giving up (8 s)
    std::uint32_t keepAliveMs = 2000;      // keep-alive period of an identified session
    std::uint32_t paceMs = 20;             // minimum gap between messages on paced links
    std::uint32_t stopOpenWaitMs = 200;    // stop: wait for the link-opening step
    std::uint32_t stopDrainMs = 200;       // stop: let the queue drain
    std::uint32_t stopSenderWaitMs = 300;  // stop: wait for the sender to leave

    friend bool operator==(const SessionTiming&, const SessionTiming&) = default;
};

}  // namespace zivra
