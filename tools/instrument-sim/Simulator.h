#pragma once
// zivra-instrument's event loop: one thread polls stdin (commands), the signal descriptor, the
// pty master and the UDP socket, and drives one InstrumentEngine per link.

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "BootLoader.h"
#include "HostMessageFramer.h"
#include "InstrumentEngine.h"
#include "PtyLink.h"
#include "SimOptions.h"
#include "SimSignals.h"
#include "UdpLink.h"

namespace zivra::sim {

class Simulator {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Runs until quit, stdin EOF or a termination signal. Returns the process exit status.
    int run();

  private:
    bool setUp();
    void loopOnce();
    Clock::time_point nextWake(Clock::time_point now) const;

    void emit(const std::string& line) const;
    void handleCommandLine(const std::string& line);
    void readStdin();

    bool servePty(std::string& error);
    void dropPty();
    void readPty();
    void hostClosedPty();

    void readUdp();
    void sendBeacon();
    void sendBeaconTo(const sockaddr_in& to);
    void sendRegistration();
    void sendGarbage();
    void applyBootLoaderActions();

    SimOptions options_;
    FaultSwitches faults_;
    bool stall_ = false;
    bool quit_ = false;

    sim::TermSignals signals_;
    bool stdinOpen_ = false;
    std::string stdinBuffer_;

    PtyLink pty_;
    std::unique_ptr<InstrumentEngine> ptyEngine_;
    HostMessageFramer ptyFramer_;
    Clock::time_point nextReattachCheck_{};

    std::unique_ptr<UdpLink> udp_;
    std::unique_ptr<InstrumentEngine> udpEngine_;
    bool beaconOn_ = false;
    sockaddr_in beaconTo_{};
    Clock::time_point nextBeacon_{};
    bool registerOn_ = false;
    sockaddr_in registerTo_{};
    Clock::time_point nextRegister_{};

    std::mt19937 garbageRng_;

    std::unique_ptr<BootLoader> bootLoader_;
};

}  // namespace zivra::sim
