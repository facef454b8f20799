#pragma once
// Writes a firmware image into an instrument through its boot loader, over the instrument's
// open DeviceSession, on a worker thread of its own: wait for the session, switch the device
// into its boot loader, erase, write 60-byte blocks each acknowledged, finish, wait for the
// device to come back in normal mode and compare its version with the one expected. Every step
// is reported through the progress callback; per-block timings go to the statistics log.
//
// Threads: the owner's thread (start, cancel, getters, setProgressCallback, destruction), the
// worker (the procedure and its reports; the first report of start runs on the caller), and
// the session's receive thread (deliver). The state mutex guards state, progress, message and
// callback; the callback always runs with it released and must only post a notification.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FirmwareInbox.h"
#include "firmware/FlashStatsLog.h"

namespace zivra {

class DeviceSession;

class FirmwareUpdater {
  public:
    enum class State : int {
        Preparing = 0,
        EnteringBootLoader = 1,
        Erasing = 2,
        Writing = 3,
        Finishing = 4,
        WaitingReboot = 5,
        Done = 6,
        Failed = 7,
        Cancelled = 8,
    };

    using ProgressCallback = std::function<void(State, int progress, const std::wstring& message)>;
    using Duration = std::chrono::milliseconds;

    // The procedure's time limits; the defaults are what instruments are built for. Tests
    // shorten them.
    struct Timing {
        Duration sessionWait{20000};
        Duration sessionPoll{100};
        Duration bootLoaderWait{40000};
        Duration bootLoaderPoll{300};
        int eraseTries = 10;
        Duration eraseAckWait{20000};
        int blockTries = 10;
        Duration blockAckWait{6000};
        Duration rebootWait{120000};
        Duration rebootPoll{500};
    };

    struct Options {
        Timing timing;
        // Folder of the statistics log; empty for the system's temporary folder.
        std::filesystem::path logFolder;
    };

    static constexpr std::size_t kMaxImageBytes = 1048576;
    static constexpr int kStatsWindow = 200;

    explicit FirmwareUpdater(std::shared_ptr<DeviceSession> session);
    FirmwareUpdater(std::shared_ptr<DeviceSession> session, Options options);
    ~FirmwareUpdater();
    FirmwareUpdater(const FirmwareUpdater&) = delete;
    FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

    void setProgressCallback(ProgressCallback callback);

    // Starts a run with the image (taken over) and the expected version code (negative when
    // unknown). False while a run is going on, or for an empty or oversized image (then
    // reported as Failed, nothing sent).
    bool start(std::vector<std::uint8_t> image, std::int32_t expectedVersion);
    // Ends the run at its next wait with Cancelled.
    void cancel();
    // Every boot-loader reply the session receives.
    void deliver(const std::string& text);
    // Until the run has ended (then its worker is joined: true) or timeoutMs passed (false).
    bool waitFinished(std::uint32_t timeoutMs);

    bool isRunning() const { return running_; }
    State state() const;
    int progress() const;
    std::wstring message() const;

  private:
    struct Stats;

    void run(std::vector<std::uint8_t> image, std::int32_t expectedVersion);
    void report(State state, int progress, const std::wstring& message);
    // Each step returns false when it has made the run's final report.
    bool waitForSession();
    bool enterBootLoader();
    bool erase();
    bool writeBlocks(const std::vector<std::uint8_t>& image, Stats& stats);
    void awaitReboot(std::int32_t expectedVersion);
    bool sleepFor(Duration duration);
    void finishRun();

    const std::shared_ptr<DeviceSession> session_;
    const Options options_;
    const FlashStatsLog log_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    FirmwareInbox inbox_;

    mutable std::mutex stateMutex_;
    std::condition_variable finished_;
    State state_ = State::Preparing;
    int progress_ = 0;
    std::wstring message_;
    ProgressCallback callback_;
};

}  // namespace zivra
