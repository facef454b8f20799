#pragma once
// A scripted instrument behind a FakeTransport: answers the session's queries the way a real
// one does and streams whole frames while running. Runs its own thread; faults are switched
// by its settings before start().

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "FakeTransport.h"
#include "link/DeviceSession.h"

namespace zivra::test {

class FakeInstrument {
  public:
    struct Settings {
        bool silent = false;           // answer nothing
        bool announceChannels = true;  // answer the channel type queries
        int channels = 2;
        bool dropAfterFirstFrame = false;          // report the link down after one frame
        bool sendFrames = true;                    // stream frames while running
        int points = 600;                          // per channel and frame; 0: only the end marker
        int sampleIntervalCode = 500;              // the sample interval report, in 10 ns units
        std::string name = R"(Fake \u00b5Scope)";  // as it appears in the JSON answer
    };

    FakeInstrument(std::shared_ptr<FakeTransport> transport, std::weak_ptr<DeviceSession> session,
                   Settings settings);
    ~FakeInstrument();
    FakeInstrument(const FakeInstrument&) = delete;
    FakeInstrument& operator=(const FakeInstrument&) = delete;

  private:
    void run();
    void feed(const std::string& text);
    void answer(const std::string& query);
    void sendFrame();

    const std::shared_ptr<FakeTransport> transport_;
    const std::weak_ptr<DeviceSession> session_;
    const Settings settings_;
    std::atomic<bool> stop_{false};
    bool running_ = false;
    bool dropped_ = false;
    int framesSent_ = 0;
    std::thread thread_;
};

}  // namespace zivra::test
