// Threads: see CloudRendezvous.h.
#include "reach/CloudRendezvous.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/TextConv.h"
#include "link/MessageCodec.h"
#include "reach/Ipv4Text.h"
#include "reach/RendezvousMessages.h"

namespace zivra {
namespace {

constexpr int kBeaconCode = 252;

// Strips every trailing NUL byte before parsing, so a payload padded with zero bytes parses like
// the bare text; a payload of only NULs becomes empty.
std::string_view withoutTrailingNuls(std::string_view text) {
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return text;
}

// Takes only JSON integers that fit in int64: an unsigned value above INT64_MAX returns false
// rather than wrapping to a negative number. On every false return, out is left unchanged.
bool integerMember(const nlohmann::json& j, const char* name, std::int64_t& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer())
        return false;
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    out = it->get<std::int64_t>();
    return true;
}

// A dotted IPv4 text member; addresses from the server are used as hosts to send to and as
// route keys, so nothing else is taken.
bool addressMember(const nlohmann::json& j, const char* name, std::string& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_string())
        return false;
    const auto& text = it->get_ref<const std::string&>();
    if (!parseIpv4(text))
        return false;
    out = text;
    return true;
}

// Only 1..65535 is a port. For example, 0 or 70000 return false, and so does a missing or
// non-integer member, through integerMember. out is left unchanged on failure.
bool portMember(const nlohmann::json& j, const char* name, std::uint16_t& out) {
    std::int64_t value = 0;
    if (!integerMember(j, name, value) || value < 1 || value > 65535)
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

CloudRendezvous::CloudRendezvous(RendezvousConfig config)
    : CloudRendezvous(std::move(config), Options{}) {}

CloudRendezvous::CloudRendezvous(RendezvousConfig config, Options options)
    : config_(std::move(config)), options_(std::move(options)) {
    // Empty seams are filled here, so collectCandidates and attempt call listAddresses and lookup
    // without checking them.
    if (!options_.listAddresses)
        options_.listAddresses = [] { return listLocalIpv4(); };
    if (!options_.lookup)
        options_.lookup = &ResolveSlot::systemLookup;
}

CloudRendezvous::~CloudRendezvous() {
    // Joins the worker before the members it uses are destroyed.
    stop();
}

// Lists each configured entry as written, including any ":port" part, separated by the enumeration
// mark. With no servers, only the brackets remain.
std::wstring CloudRendezvous::noServerError() const {
    std::wstring text = L"找不到服务器（";
    for (std::size_t i = 0; i < config_.servers.size(); ++i) {
        if (i > 0)
            text += L"、";
        text += utf8ToWide(config_.servers[i]);
    }
    return text + L"）";
}

// A second start while the worker runs only swaps the notifications. Clearing stopRequested_ lets
// start work again after stop.
void CloudRendezvous::start(ResultNotify onResult, ProgressNotify onProgress) {
    Lock lock(mutex_);
    onResult_ = std::move(onResult);
    onProgress_ = std::move(onProgress);
    if (workerRunning_)
        return;
    stopRequested_ = false;
    workerRunning_ = true;
    worker_ = std::thread([this] { workerLoop(); });
}

// Dropping the pending request leaves the worker's wait predicate woken only by the stop. A
// running attempt sees the stop through aborted() within one slice. The join happens without the
// mutex, because the worker needs the mutex to leave.
void CloudRendezvous::stop() {
    {
        Lock lock(mutex_);
        stopRequested_ = true;
        requestPending_ = false;
        requestedSend_ = nullptr;
    }
    cv_.notify_all();
    if (worker_.joinable())
        worker_.join();
    Lock lock(mutex_);
    workerRunning_ = false;
}

// Overwrites any pending request and clears cancelRequested_, so an earlier cancel does not end
// this attempt. requestPending_ makes aborted() true for a running attempt, which workerLoop then
// does not report.
void CloudRendezvous::request(std::int32_t deviceNumber, SendFunction send) {
    {
        Lock lock(mutex_);
        if (!workerRunning_ || stopRequested_)
            return;
        requestedDevice_ = deviceNumber;
        requestedSend_ = std::move(send);
        requestPending_ = true;
        cancelRequested_ = false;
    }
    cv_.notify_all();
}

void CloudRendezvous::cancel() {
    {
        Lock lock(mutex_);
        // Unlike a stop or a newer request, a cancel still lets workerLoop report the attempt,
        // carrying kCancelled. The flag stays set until the next request.
        cancelRequested_ = true;
    }
    cv_.notify_all();
}

// Reports each result once: after the move, result_ is reset and resultReady_ is cleared, so a
// second call returns false.
bool CloudRendezvous::takeResult(RendezvousResult& out) {
    Lock lock(mutex_);
    if (!resultReady_)
        return false;
    out = std::move(result_);
    result_ = RendezvousResult{};
    resultReady_ = false;
    return true;
}

// Holds the mutex except during attempt and the notification. The request is consumed before
// unlocking, so one arriving mid-attempt sets requestPending_ afresh and is taken on the next pass
// without waiting.
void CloudRendezvous::workerLoop() {
    Lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [this] { return requestPending_ || stopRequested_; });
        if (stopRequested_)
            return;
        const std::int32_t device = requestedDevice_;
        const SendFunction send = std::move(requestedSend_);
        requestedSend_ = nullptr;
        requestPending_ = false;
        lock.unlock();
        RendezvousResult result = attempt(device, send);
        lock.lock();
        // From here on, offerDatagram drops datagrams, including those of attempts that returned
        // early without arming.
        active_ = false;
        if (stopRequested_ || requestPending_)
            continue;  // superseded or shutting down: nobody waits for this one
        result_ = std::move(result);
        resultReady_ = true;
        const ResultNotify notify = onResult_;
        lock.unlock();
        if (notify)
            notify();
        lock.lock();
    }
}

bool CloudRendezvous::aborted() const {
    // Any one of stop, cancel or a newer request ends an attempt. The caller holds the mutex.
    return stopRequested_ || cancelRequested_ || requestPending_;
}

// The flag is checked before aborted(), so a flag set together with an abort still counts as Set.
// Waking at least every slice rechecks both without a notification: a 5000 ms limit with a 50 ms
// slice wakes about 100 times if nothing notifies.
CloudRendezvous::Wait CloudRendezvous::waitFor(Lock& lock, const bool& flag,
                                               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (flag)
            return Wait::Set;
        if (aborted())
            return Wait::Aborted;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Wait::TimedOut;
        cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(options_.timing.slice,
                                                                         deadline - now));
    }
}

// Per-attempt state only, so stale addresses or flags can't satisfy the next attempt's waits. The
// request and result fields are left alone.
void CloudRendezvous::reset() {
    active_ = false;
    addressesReceived_ = false;
    reached_ = false;
    relayAccepted_ = false;
    viaLocal_ = false;
    expectedDevice_ = 0;
    candidates_.clear();
    answeringServer_.clear();
    publicHost_.clear();
    publicPort_ = 0;
    localHost_.clear();
    localPort_ = 0;
}

// Copies the callback under the lock and calls it unlocked, so it may call back into this object.
void CloudRendezvous::progress(int value) {
    ProgressNotify notify;
    {
        Lock lock(mutex_);
        notify = onProgress_;
    }
    if (notify)
        notify(value);
}

// An entry is "host" or "host:port". The port only feeds the lookup; a bad one such as ":abc"
// keeps kRendezvousServerPort. Dotted hosts are taken as they are, and the first becomes primary.
// Each successful name lookup overwrites resolved, so it ends as the last one. A configuration of
// names only leaves primary empty.
bool CloudRendezvous::collectCandidates(std::vector<std::string>& candidates, std::string& primary,
                                        std::string& resolved) {
    for (const auto& entry : config_.servers) {
        const auto colon = entry.find(':');
        const std::string host = entry.substr(0, colon);
        std::uint16_t port = kRendezvousServerPort;
        if (colon != std::string::npos) {
            const int value = std::atoi(entry.c_str() + colon + 1);
            if (value >= 1 && value <= 65535)
                port = static_cast<std::uint16_t>(value);
        }
        if (parseIpv4(host)) {
            candidates.push_back(host);
            if (primary.empty())
                primary = host;
            continue;
        }
        const auto endpoint = ResolveSlot::resolve(
            host, port, options_.timing.resolveLimit,
            [this] {
                Lock lock(mutex_);
                return aborted();
            },
            options_.lookup);
        {
            Lock lock(mutex_);
            if (aborted())
                return false;
        }
        if (endpoint) {
            resolved = formatIpv4(endpoint->address);
            candidates.push_back(resolved);
        }
    }
    return true;
}

// Runs three phases: contact, direct probing, relay. The result starts Failed with the no-server
// error, and each exit replaces the error or clears it on success. cancelled locks by itself, so
// callers release their lock first.
RendezvousResult CloudRendezvous::attempt(std::int32_t d, const SendFunction& send) {
    RendezvousResult result;
    result.deviceNumber = d;
    result.error = noServerError();
    const auto cancelled = [&] {
        Lock lock(mutex_);
        reset();
        result.error = kCancelled;
        return result;
    };
    if (!send)
        return result;

    // Candidates.
    std::vector<std::string> candidates;
    std::string primary;
    std::string resolved;
    if (!collectCandidates(candidates, primary, resolved))
        return cancelled();
    // No dotted host and no name resolved: nothing to contact, so the no-server error stands.
    if (candidates.empty())
        return result;
    {
        // Aborting, resetting and arming happen under one lock, so offerDatagram starts accepting
        // only for this device and these candidates.
        Lock lock(mutex_);
        if (aborted()) {
            lock.unlock();
            return cancelled();
        }
        reset();
        candidates_ = candidates;
        expectedDevice_ = d;
        active_ = true;
    }

    // Contact: ask for the instrument's addresses.
    const std::string token = rendezvousToken(config_.clientKeyPrefix, d);
    const auto addresses = options_.listAddresses();
    const std::string addressRequest = makeRendezvousRequest(d, true, config_.clientPassword, token,
                                                             localAddressFor(addresses, ""));
    bool anySent = false;
    bool answered = false;
    for (int i = 0; i < options_.timing.contactAttempts && !answered; ++i) {
        // The first request goes to primary, later ones to the resolved address when there is one.
        // With an empty primary and no resolved address, that turn is skipped but still counts.
        const std::string& server = (i > 0 && !resolved.empty()) ? resolved : primary;
        if (server.empty())
            continue;
        if (!send(server, kRendezvousServerPort, addressRequest))
            continue;
        anySent = true;
        // Reports -1, -2, … for each request that was sent.
        progress(-(i + 1));
        Lock lock(mutex_);
        const Wait w = waitFor(lock, addressesReceived_, options_.timing.contactWait);
        if (w == Wait::Aborted) {
            lock.unlock();
            return cancelled();
        }
        answered = w == Wait::Set;
    }
    // If nothing could be sent, the no-server error is kept; if requests went out unanswered, the
    // error is kNoAddressAnswer.
    if (!answered) {
        Lock lock(mutex_);
        reset();
        if (anySent)
            result.error = kNoAddressAnswer;
        return result;
    }

    // Direct: probe both addresses once a period until the instrument answers.
    std::string publicHost, localHost, server;
    std::uint16_t publicPort = 0, localPort = 0;
    {
        // Snapshot under the lock, because offerDatagram may still overwrite the fields while
        // probing.
        Lock lock(mutex_);
        publicHost = publicHost_;
        publicPort = publicPort_;
        localHost = localHost_;
        localPort = localPort_;
        server = answeringServer_;
    }
    const std::string hello = makeLanHello();
    bool reached = false;
    // Counts down from directProbes to 1 and reports each value. A timed-out wait just moves on to
    // the next round. With 45 probes of 1000 ms, giving up takes about 45 s.
    for (int n = options_.timing.directProbes; n >= 1; --n) {
        {
            Lock lock(mutex_);
            if (aborted()) {
                lock.unlock();
                return cancelled();
            }
            if (reached_)
                break;
        }
        send(publicHost, publicPort, hello);
        if (!localHost.empty() && localPort != 0)
            send(localHost, localPort, hello);
        progress(n);
        Lock lock(mutex_);
        if (waitFor(lock, reached_, options_.timing.directWait) == Wait::Aborted) {
            lock.unlock();
            return cancelled();
        }
    }
    {
        Lock lock(mutex_);
        // A beacon during the last wait is still caught here. viaLocal_ tells which host sent it.
        reached = reached_;
        if (reached) {
            result.mode = RendezvousResult::Direct;
            result.host = viaLocal_ ? localHost : publicHost;
            result.port = viaLocal_ ? localPort : publicPort;
            result.error.clear();
            reset();
            return result;
        }
    }

    // Relay.
    if (!server.empty()) {
        progress(0);
        const std::string relayRequest = makeRendezvousRequest(
            d, false, config_.clientPassword, token, localAddressFor(addresses, localHost));
        bool accepted = false;
        {
            Lock lock(mutex_);
            relayAccepted_ = false;
        }
        // Stops on acceptance, abort, a failed send or a wait that did not time out; a timeout
        // resends the request.
        for (int i = 0; i < options_.timing.relayAttempts; ++i) {
            {
                Lock lock(mutex_);
                if (relayAccepted_ || aborted())
                    break;
            }
            if (!send(server, kRendezvousServerPort, relayRequest))
                break;
            Lock lock(mutex_);
            if (waitFor(lock, relayAccepted_, options_.timing.relayWait) != Wait::TimedOut)
                break;
        }
        Lock lock(mutex_);
        // Checked before relayAccepted_, so an abort wins even over an accepted relay.
        if (aborted()) {
            lock.unlock();
            return cancelled();
        }
        accepted = relayAccepted_;
        if (accepted) {
            result.mode = RendezvousResult::Relay;
            result.host = publicHost;
            result.port = publicPort;
            result.relayHost = server;
            result.error.clear();
            reset();
            return result;
        }
    }
    Lock lock(mutex_);
    reset();
    // Reached when the relay was refused, unanswered or not tried.
    result.error = kRelayNoAnswer;
    return result;
}

// Drops everything when no attempt is armed. Address answers and relay acceptances count only from
// candidate servers, and beacons only from the instrument's own addresses.
bool CloudRendezvous::offerDatagram(const std::string& source, const std::string& payload) {
    Lock lock(mutex_);
    if (!active_)
        return false;
    nlohmann::json j;
    if (!tryParseMessage(withoutTrailingNuls(payload), j) || !j.is_object())
        return false;
    std::int64_t code = 0;
    if (!integerMember(j, "M", code))
        return false;
    const bool fromCandidate =
        std::find(candidates_.begin(), candidates_.end(), source) != candidates_.end();

    if (code == kRendezvousAddressesCode && fromCandidate) {
        std::string host;
        std::uint16_t port = 0;
        if (!addressMember(j, "NETADDR", host) || !portMember(j, "NETPORT", port))
            return false;
        publicHost_ = host;
        publicPort_ = port;
        std::string local;
        std::uint16_t localPort = 0;
        if (addressMember(j, "LNETADDR", local) && local != "0.0.0.0" &&
            portMember(j, "LNETPORT", localPort)) {
            localHost_ = local;
            localPort_ = localPort;
        } else {
            localHost_.clear();
            localPort_ = 0;
        }
        answeringServer_ = source;
        addressesReceived_ = true;
        lock.unlock();
        cv_.notify_all();
        return true;
    }
    // Needs the addresses first, and SA must equal the public host they named.
    if (code == kRendezvousRelayAcceptedCode && fromCandidate && !publicHost_.empty()) {
        const auto sa = j.find("SA");
        if (sa == j.end() || !sa->is_string() || sa->get_ref<const std::string&>() != publicHost_)
            return false;
        relayAccepted_ = true;
        lock.unlock();
        cv_.notify_all();
        return true;
    }
    // A non-empty source is required so it can't match a cleared localHost_ or a public host not
    // yet known.
    if (code == kBeaconCode && !source.empty() && (source == publicHost_ || source == localHost_)) {
        std::int64_t number = 0;
        // A beacon carrying another device number is not taken as reaching this instrument.
        if (!integerMember(j, "I", number) || number != expectedDevice_)
            return false;
        viaLocal_ = source == localHost_;
        reached_ = true;
        lock.unlock();
        cv_.notify_all();
        return true;
    }
    return false;
}

}  // namespace zivra
