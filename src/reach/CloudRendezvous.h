#pragma once
// Finds a way to an instrument of the cloud account, known only by its device number: asks
// the rendezvous server for the instrument's public and local addresses, probes both for a
// direct UDP path, and when that fails asks the server to relay. One attempt at a time.
//
// Threads: the worker thread runs the attempt and sends; offerDatagram runs on the LAN
// endpoint's worker and only sets fields and wakes the worker; request, cancel, takeResult,
// start and stop run on the owner's thread. One mutex guards every shared field; every wait
// is a condition-variable wait of at most 50 ms at a time, so aborts are seen quickly. The two
// notifications are called on the worker with the mutex released.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ResolveSlot.h"
#include "reach/LocalAddresses.h"
#include "reach/RendezvousConfig.h"

namespace zivra {

struct RendezvousResult {
    enum Mode : std::int32_t { Direct = 0, Relay = 1, Failed = 2 };

    std::int32_t mode = Failed;
    std::int32_t deviceNumber = 0;
    std::string host;  // direct: where the instrument answered; relay: its public address
    std::uint16_t port = 0;
    std::string relayHost;  // relay: the server that answered the address request
    std::wstring error;     // failed: the message for the user

    friend bool operator==(const RendezvousResult&, const RendezvousResult&) = default;
};

class CloudRendezvous {
  public:
    using SendFunction =
        std::function<bool(const std::string& host, std::uint16_t port, const std::string& text)>;
    using ResultNotify = std::function<void()>;
    // -1 .. -11 server contact step, 45 .. 1 direct countdown, 0 switching to the relay.
    using ProgressNotify = std::function<void(int)>;

    struct Timing {
        int contactAttempts = 11;
        std::chrono::milliseconds contactWait{5000};
        int directProbes = 45;
        std::chrono::milliseconds directWait{1000};
        int relayAttempts = 11;
        std::chrono::milliseconds relayWait{5000};
        std::chrono::milliseconds resolveLimit{5000};
        std::chrono::milliseconds slice{50};
    };

    // Seams for tests; the defaults are the system's.
    struct Options {
        Timing timing;
        std::function<std::vector<LocalIpv4>()> listAddresses;  // default: listLocalIpv4
        ResolveSlot::Lookup lookup;                             // default: systemLookup
    };

    static constexpr const wchar_t* kCancelled = L"已取消";
    static constexpr const wchar_t* kNoAddressAnswer = L"设备不在线（服务器没有回地址）";
    static constexpr const wchar_t* kRelayNoAnswer = L"服务中转无应答（设备不在线）";

    explicit CloudRendezvous(RendezvousConfig config);
    CloudRendezvous(RendezvousConfig config, Options options);
    ~CloudRendezvous();
    CloudRendezvous(const CloudRendezvous&) = delete;
    CloudRendezvous& operator=(const CloudRendezvous&) = delete;

    // Keeps the notifications and starts the worker when it is not running.
    void start(ResultNotify onResult, ProgressNotify onProgress);
    // Ends the attempt and the worker; waits for it.
    void stop();

    // Starts an attempt for deviceNumber; a running one is aborted and not reported. Dropped
    // when the worker is not running.
    void request(std::int32_t deviceNumber, SendFunction send);
    void cancel();
    // Moves out the result of the last reported attempt; false when there is none.
    bool takeResult(RendezvousResult& out);

    // A datagram the LAN endpoint received; true when it belongs to the running attempt.
    bool offerDatagram(const std::string& source, const std::string& payload);

    // The "找不到服务器（…）" text of this configuration.
    std::wstring noServerError() const;

  private:
    using Lock = std::unique_lock<std::mutex>;
    enum class Wait { Set, Aborted, TimedOut };

    void workerLoop();
    RendezvousResult attempt(std::int32_t deviceNumber, const SendFunction& send);
    // Candidate servers: dotted addresses as they are, names resolved. False when aborted.
    bool collectCandidates(std::vector<std::string>& candidates, std::string& primary,
                           std::string& resolved);
    bool aborted() const;  // with the mutex held
    Wait waitFor(Lock& lock, const bool& flag, std::chrono::milliseconds limit);
    void reset();  // with the mutex held
    void progress(int value);

    const RendezvousConfig config_;
    Options options_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::thread worker_;
    bool workerRunning_ = false;
    ResultNotify onResult_;
    ProgressNotify onProgress_;

    bool active_ = false;
    bool cancelRequested_ = false;
    bool stopRequested_ = false;
    bool requestPending_ = false;
    std::int32_t requestedDevice_ = 0;
    SendFunction requestedSend_;
    std::int32_t expectedDevice_ = 0;
    std::vector<std::string> candidates_;
    std::string answeringServer_;
    std::string publicHost_;
    std::uint16_t publicPort_ = 0;
    std::string localHost_;
    std::uint16_t localPort_ = 0;
    bool viaLocal_ = false;
    bool addressesReceived_ = false;
    bool reached_ = false;
    bool relayAccepted_ = false;
    RendezvousResult result_;
    bool resultReady_ = false;
};

}  // namespace zivra
