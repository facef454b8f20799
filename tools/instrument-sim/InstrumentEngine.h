#pragma once
// The instrument's protocol engine for one link: answers queries, applies settings and produces
// the waveform stream. It knows nothing of the transport; output goes to a MessageSink.
// Runs on the simulator's single thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MessageSink.h"
#include "SimOptions.h"

namespace zivra::sim {

// Fault switches shared by every link's engine; owned by the Simulator.
struct FaultSwitches {
    bool silent = false;      // answer nothing, send no data
    bool wrongFirst = false;  // a data chunk goes out before each identity answer
};

class InstrumentEngine {
  public:
    using Clock = std::chrono::steady_clock;
    using EventFn = std::function<void(const std::string&)>;

    // eventPrefix is put in front of event words (e.g. "UDP-"); emit prints one event line.
    InstrumentEngine(const SimOptions& options, const FaultSwitches& faults, MessageSink& sink,
                     std::string eventPrefix, EventFn emit);

    // One whole message text from the host.
    void handleMessage(const std::string& text);

    // Sends a frame (or, in continuous mode, a chunk) when streaming and one is due.
    void tick(Clock::time_point now);
    // When tick wants to run next; Clock::time_point::max() when nothing is due.
    Clock::time_point nextWake(Clock::time_point now) const;

    // The host went away: forget the identification (settings stay), streaming stops.
    void hostGone();

    // Local run/pause (the instrument's own button): 0 run, 1 pause.
    void setRunState(int state);

    // The chunks of the next frame, end marker included (continuous mode: one chunk and it).
    std::vector<std::string> buildFrame();

    // "key=value" pairs, each key preceded by keyPrefix, separated by spaces.
    std::string status(const std::string& keyPrefix) const;

    bool identified() const { return identified_; }
    bool streaming() const;
    std::uint64_t framesSent() const { return framesSent_; }

  private:
    struct Channel {
        int rangeIndex;
        int gain;
        int zero;
        double amplitudeMv;
        double offsetMv;
        int shape;         // SignalShape
        int coupling = 1;  // 1 DC, 0 AC
        int limitHigh = 0;
        int limitLow = 0;
    };

    void handleQuery(int param, int sub);
    void handleSet(int param, int value, int sub);
    void emit(const std::string& word, const std::string& rest = {}) const;

    std::string identityReport() const;
    std::string channelTypeReport(int index) const;
    std::string channelRangeReport(int channel) const;
    std::string calibrationReport(int channel) const;
    std::string sampleIntervalReport() const;
    std::string runStateReport() const;

    // Samples of channel c at time t seconds after the trigger point, as a code.
    std::uint16_t sampleCode(int c, double t);
    double sampleSeconds() const;
    int codesPerChunk() const;
    std::string chunkText(const std::vector<std::uint16_t>& codes) const;

    const SimOptions& options_;
    const FaultSwitches& faults_;
    MessageSink& sink_;
    std::string prefix_;
    EventFn emit_;

    std::vector<int> channelTypes_;  // per device channel index
    std::vector<Channel> channels_;  // per active channel
    bool identified_ = false;
    int runState_;
    int timebaseIndex_;
    int recordLength_;
    int triggerMode_ = 0;
    int triggerEdge_ = 0;
    int triggerLevelMv_ = 0;
    int triggerLevelChannel_ = 0;
    int triggerSource_ = 0;
    int triggerPosition_ = 300;
    bool singleArmed_ = false;

    bool wasStreaming_ = false;
    Clock::time_point nextFrame_{};
    std::uint64_t continuousSample_ = 0;  // rolling mode: phase runs on across chunks
    std::uint64_t framesSent_ = 0;
    std::uint64_t framesDropped_ = 0;
    std::mt19937 rng_;
};

}  // namespace zivra::sim
