#pragma once
// The instruments heard on the local network, keyed by "<device number>@<IPv4 host>" in
// ascending order, each online while heard from within the last 30 seconds.
//
// Not thread-safe: LanDiscovery keeps it under its mutex. The table is capped: beacons with
// ever new device numbers or forged sources must not grow it (and the device list built from
// it) without bound.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/DeviceKey.h"

namespace zivra {

struct LanDeviceInfo {
    DeviceKey key;      // kind "wifi", id "<device number>@<host>"
    std::wstring name;  // last non-empty announced name; may be empty
    std::wstring host;  // the sender's IPv4 address
    bool online = false;

    friend bool operator==(const LanDeviceInfo&, const LanDeviceInfo&) = default;
};

class LanDeviceTable {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kDefaultCapacity = 256;
    static constexpr std::chrono::seconds kOnlineWindow{30};

    explicit LanDeviceTable(std::size_t capacity = kDefaultCapacity);

    // A beacon of deviceNumber from host (dotted IPv4). Returns true when the list changed:
    // a new entry, a new non-empty name, or an offline entry coming back. When the table is
    // full, a new instrument takes the place of the offline entry heard from longest ago; when
    // every entry is online, the new one is not kept.
    bool beacon(std::int64_t deviceNumber, const std::string& host, const std::wstring& name,
                Clock::time_point now);

    // A datagram from host was taken by another route: the instruments at that address count
    // as heard (they come online again at the next refresh).
    void touchHost(const std::string& host, Clock::time_point now);

    // Recomputes the online flags. True when any flag changed.
    bool refresh(Clock::time_point now);

    std::vector<LanDeviceInfo> devices() const;
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    // New instruments not kept because the table was full of online ones.
    std::uint64_t refused() const { return refused_; }

  private:
    struct Entry {
        std::wstring name;
        std::wstring host;
        Clock::time_point lastSeen;
        bool online = true;
    };

    bool makeRoom(Clock::time_point now);

    std::size_t capacity_;
    std::map<std::wstring, Entry> entries_;
    std::uint64_t refused_ = 0;
};

}  // namespace zivra
