#pragma once
// A scripted instrument with a boot loader behind a FakeTransport: answers identity queries
// (board type 6 while its boot loader runs), switches on the run-state command, erases,
// checks and stores blocks, and after the finish command comes back in normal mode with the
// version it was given. Faults are switched by its settings. Runs its own thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeTransport.h"
#include "link/DeviceSession.h"

namespace zivra::test {

class FakeBootLoader {
  public:
    struct Settings {
        bool inBootLoader = false;  // identifies with board type 6 from the start
        bool switchIgnored = false;
        bool eraseSilent = false;
        bool eraseFails = false;    // answers erase with "C":1
        std::set<int> nakOnce;      // blocks answered with "C":1 the first time
        std::set<int> loseAckOnce;  // blocks whose first acknowledgement is lost
        std::set<int> neverAck;
        bool staleAcks = false;      // the previous block's acknowledgement again before each one
        bool comesBack = true;       // after finish: normal mode
        int versionAfter = 1020400;  // -1: the identity answer carries no "B"
        int boardType = 3;
        int version = 1020300;
    };

    FakeBootLoader(std::shared_ptr<FakeTransport> transport, std::weak_ptr<DeviceSession> session,
                   Settings settings);
    ~FakeBootLoader();
    FakeBootLoader(const FakeBootLoader&) = delete;
    FakeBootLoader& operator=(const FakeBootLoader&) = delete;

    // The blocks written since the last erase, in index order.
    std::vector<std::uint8_t> flash() const;
    int erases() const;
    int finishes() const;
    // Every block index received, in order (re-sends included).
    std::vector<int> blocksReceived() const;

  private:
    void run();
    void answer(const std::string& text);
    void feed(const std::string& text);

    const std::shared_ptr<FakeTransport> transport_;
    const std::weak_ptr<DeviceSession> session_;
    Settings settings_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    bool bootLoader_;
    std::map<int, std::vector<std::uint8_t>> blocks_;
    std::vector<int> received_;
    int erases_ = 0;
    int finishes_ = 0;
    // Writes before construction are not the device's to answer; counted here, not on its
    // thread, so a write made before that thread first runs is still answered.
    std::size_t handled_;
    std::thread thread_;
};

}  // namespace zivra::test
