#pragma once
// The system's one UDP endpoint on the local network: binds ports 1258, 6992 and 1263 on
// every IPv4 address, receives every datagram on one worker thread, offers each to the
// datagram hand-off first and reads what nobody takes as a possible instrument beacon. Every
// datagram the system sends leaves from port 6992 through sendTo.
//
// Threads: the worker thread receives, runs the hand-off and the beacon step, and checks the
// online flags; sendTo runs on any thread (session senders, the rendezvous worker); the rest
// on the owner's thread. The mutex guards the table and the callbacks; callbacks are copied
// under it and called with it released.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "reach/LanDeviceTable.h"
#include "reach/LanSocketSet.h"
#include "reach/LocalAddresses.h"

namespace zivra {

class LanDiscovery {
  public:
    using Clock = std::chrono::steady_clock;
    using ListChanged = std::function<void()>;
    // (source IPv4 text, payload) -> true when the datagram was delivered somewhere.
    using DatagramHandoff =
        std::function<bool(const std::string& sourceHost, const std::string& payload)>;

    static constexpr std::array<std::uint16_t, 3> kPorts{1258, 6992, 1263};
    static constexpr std::size_t kSendSocket = 1;  // 6992: every datagram leaves from here
    static constexpr std::chrono::milliseconds kWaitSlice{200};

    // Seams for tests; the defaults are the system's.
    struct Options {
        std::function<Clock::time_point()> now;                 // default: steady_clock::now
        std::function<std::vector<LocalIpv4>()> listAddresses;  // default: listLocalIpv4
        std::size_t tableCapacity = LanDeviceTable::kDefaultCapacity;
    };

    struct Counters {
        std::uint64_t received = 0;   // datagrams read
        std::uint64_t handedOff = 0;  // taken by the hand-off
        std::uint64_t beacons = 0;    // read as beacons
        std::uint64_t ignored = 0;    // neither
        std::uint64_t dropped = 0;    // unusable (too long)
    };

    LanDiscovery();
    explicit LanDiscovery(Options options);
    ~LanDiscovery();
    LanDiscovery(const LanDiscovery&) = delete;
    LanDiscovery& operator=(const LanDiscovery&) = delete;

    // Installed before start.
    void setOnListChanged(ListChanged fn);
    void setDatagramHandoff(DatagramHandoff fn);

    // True when running (already, or after binding the three ports). On failure the port and
    // the error are kept for statusText.
    bool start();
    void stop();
    bool isStarted() const { return started_; }

    // One datagram from port 6992 to host (dotted IPv4) and port. False unless started, for a
    // host that is not a dotted IPv4 address, or when the send call failed.
    bool sendTo(const std::string& host, std::uint16_t port, const std::string& payload);

    std::vector<LanDeviceInfo> devices() const;
    // The endpoint's line of the status text.
    std::wstring statusText() const;
    Counters counters() const;

  private:
    void workerLoop();
    void drain(std::size_t index);
    void datagramStep(const std::string& payload, const std::string& source);
    void notifyListChanged();
    Clock::time_point now() const { return options_.now(); }

    Options options_;
    LanSocketSet sockets_;
    // Shared by senders, exclusive while the sockets are bound or closed.
    mutable std::shared_mutex socketsLock_;
    std::uint16_t failedPort_ = 0;
    int lastError_ = 0;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};

    mutable std::mutex mutex_;
    LanDeviceTable table_;
    ListChanged onListChanged_;
    DatagramHandoff datagramHandoff_;
    std::wstring localAddresses_;
    Counters counters_;
};

}  // namespace zivra
