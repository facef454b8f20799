#pragma once
// A bounded flood of junk and forged datagrams from one host of a NetLab at a fixed rate, for
// the endpoint's robustness tests: random bytes, cut and non-JSON texts, beacons with ever new
// device numbers (also from forged source addresses, through a raw socket), beacons with a
// string "I", address and relay answers from a stranger, relay datagrams naming a relayed
// instrument, relay datagrams naming nobody, and datagrams longer than any receive buffer.
// Right after the last one, marker datagrams follow every 5 ms for a second, each carrying its
// send time, so the receiver can time how long the flood's backlog held up the next good
// datagram even when the first markers are lost in full socket buffers.
//
// Runs its own thread inside the lab host; run() returns when the flood is over. Plain POSIX.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "NetLab.h"

namespace zivra::test {

struct FloodPlan {
    std::string host;                  // the lab host that floods
    std::string target;                // IPv4 of the receiver
    std::vector<std::uint16_t> ports;  // taken in turn
    int ratePerSecond = 10000;
    std::chrono::milliseconds duration{1000};
    std::string relayedAddress;  // the "SA" forged relay datagrams name
    std::string spoofPrefix;     // "10.77.0.": forged sources .100 .. .249
    // The markers are {"I":<markerDevice>,"M":252,"N":"marker <send time>"} to ports[0]; the
    // send time is steady_clock's count since its epoch (the same clock in the receiver).
    int markerDevice = 424242;
    std::uint32_t seed = 7;
};

struct FloodResult {
    std::uint64_t sent = 0;
    std::uint64_t spoofed = 0;
    std::chrono::steady_clock::time_point floodEndedAt{};
    bool ok = false;
};

// Seconds of flood the tests use: ZIVRA_FLOOD_SECONDS, or 3 with ZIVRA_LONG_TESTS=1, else 1.
std::chrono::milliseconds floodDuration();

FloodResult runFlood(const NetLab& lab, const FloodPlan& plan);

// The send time of a marker payload; empty for any other payload.
std::optional<std::chrono::steady_clock::time_point> markerSendTime(const FloodPlan& plan,
                                                                    const std::string& payload);

}  // namespace zivra::test
