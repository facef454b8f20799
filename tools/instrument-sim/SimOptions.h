#pragma once
// Command-line options of zivra-instrument and their parser.

#include <cstdint>
#include <string>
#include <vector>

#include "BootLoaderOptions.h"

namespace zivra::sim {

// Signals a channel can carry.
enum SignalShape : int { kSine = 0, kSquare = 1, kTriangle = 2, kSawtooth = 3 };

struct SimOptions {
    // Identity
    std::string name = "Zivra Sim";  // UTF-8
    int deviceNumber = 4711;
    int channels = 2;
    std::vector<int> channelTypes;  // per device channel index; missing entries are type 1
    int boardType = 3;
    int firmware = 105;
    bool checkOnline = true;

    // Per active channel; one value applies to every channel, a list sets them in order
    // (channels beyond the list take its last value).
    std::vector<int> gain{500};      // hundredths of a millivolt per code
    std::vector<int> zero{2048};     // code of 0 V
    std::vector<int> rangeIndex{6};  // into the 15-entry range table
    std::vector<double> amplitudeMv{2000.0};
    std::vector<double> offsetMv{0.0};
    // Signal per active channel (SignalShape values); empty: by position, see simUsage().
    std::vector<int> shapes;

    // Acquisition
    int timebaseIndex = -1;  // -1: the entry for 5 us
    int recordLength = 600;
    int chunkBytes = 600;
    int fps = 20;
    double freqHz = 1000.0;
    double dutyPercent = 30.0;
    double noiseMv = 0.0;
    std::uint32_t seed = 1;
    bool continuous = false;
    bool autorun = false;

    // Links
    bool pty = true;
    std::string linkPath;
    int udpPort = -1;  // -1: no UDP link
    std::string udpHost = "0.0.0.0";
    std::string beaconHost;
    int beaconPort = 0;
    int beaconIntervalMs = 5000;
    int udpIdleMs = 10000;
    // Behind a NAT that drops unsolicited datagrams: only sources the instrument sent to
    // within natWindowMs get through.
    bool nat = false;
    int natWindowMs = 60000;
    // Keeps a registration with a rendezvous server (and so the NAT open towards it).
    std::string registerHost;
    int registerPort = 0;
    int registerIntervalMs = 2000;
    std::string registerLocalHost;  // local address announced in the registration, if any
    int registerLocalPort = 0;

    // Faults at start
    bool silent = false;
    bool wrongFirst = false;
    bool stall = false;
    int dropAfterFrames = 0;

    // Boot loader and firmware images
    BootLoaderOptions bootLoader;

    // Process
    bool verbose = false;
    bool readStdin = true;
    bool help = false;
};

// Parses argv into out. On failure returns false with a one-line reason in error.
bool parseSimOptions(int argc, const char* const* argv, SimOptions& out, std::string& error);

// The --help text.
std::string simUsage();

}  // namespace zivra::sim
