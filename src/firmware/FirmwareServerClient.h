#pragma once
// Fetches firmware lists and images from the firmware server over UDP on one worker thread.
// The owner posts a request (a new one replaces one not yet taken), the worker runs it and
// stores the result in its slot, then calls the notifier with the list or download message;
// the owner takes the result out of the slot. A result whose request was overtaken by a newer
// one is never published.
//
// Threads: the owner's thread (start, requests, cancel, takes, stop) and the worker (the
// operations, the notifier). The mutex guards the pending request, the stop flag and the
// slots; the notifier runs with it released and must only post a notification.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FirmwareTypes.h"
#include "firmware/FwServerLocator.h"
#include "firmware/UdpFwChannel.h"

namespace zivra {

class FirmwareServerClient {
  public:
    using Notifier = std::function<void(std::uint32_t message)>;

    struct Config {
        // Appended to the candidate file's lines, each unless already there.
        std::vector<std::string> builtinCandidates;
        // The application key sent as "K": 32 lower-case hexadecimal characters.
        std::string appKey;
        UdpFwChannel::Timing timing;
        std::chrono::milliseconds resolveTimeout{5000};
        // The candidate file's bytes; re-read for every request.
        std::function<std::string()> readCandidateFile;
        // Makes the channel to a candidate; empty: UDP through UdpFwChannel.
        FwServerLocator::Opener openChannel;
    };

    // The shipped configuration: the built-in candidates, the key of KeySettings::process()
    // (the built-in one unless the user set another), the user's candidate file.
    static Config defaultConfig();

    explicit FirmwareServerClient(Config config = defaultConfig());
    ~FirmwareServerClient();
    FirmwareServerClient(const FirmwareServerClient&) = delete;
    FirmwareServerClient& operator=(const FirmwareServerClient&) = delete;

    // Keeps the notifier and the two message numbers; starts the worker when it is not running.
    void start(Notifier notifier, std::uint32_t listMessage, std::uint32_t downloadMessage);
    // Ignored while the worker is not running.
    void requestList(std::int32_t boardType);
    void requestDownload(const FirmwareEntry& entry);
    // Ends a running download before its next block (cancelled, no error text).
    void cancelDownload();
    // Moves a finished result out of its slot; false when there is none.
    bool takeListResult(FirmwareListResult& out);
    bool takeDownloadResult(FirmwareDownloadResult& out);
    // Stops and joins the worker; a running operation is abandoned and its result dropped.
    void stop();

  private:
    void workerLoop();
    FirmwareListResult runList(std::int32_t boardType);
    FirmwareDownloadResult runDownload(const FirmwareEntry& entry);
    std::vector<std::string> candidates() const;
    FwServerLocator::Opener opener();

    const Config config_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Notifier notifier_;
    std::uint32_t listMessage_ = 0;
    std::uint32_t downloadMessage_ = 0;
    bool stop_ = false;
    std::atomic<bool> stopFlag_{false};  // stop_ for the waits inside an operation
    FirmwareRequestKind pending_ = FirmwareRequestKind::None;
    std::int32_t pendingBoard_ = 0;
    FirmwareEntry pendingEntry_;
    bool listReady_ = false;
    FirmwareListResult listResult_;
    bool downloadReady_ = false;
    FirmwareDownloadResult downloadResult_;
    std::atomic<bool> cancel_{false};
    std::string lastGood_;  // worker only
    std::thread worker_;
};

}  // namespace zivra
