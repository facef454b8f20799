// Runs on the threads named in DeviceSession.h.
#include "link/DeviceSession.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "engine/Scales.h"
#include "link/MessageCodec.h"
#include "link/RelayControl.h"
#include "link/SessionSender.h"
#include "link/StopLatch.h"
#include "link/TransportLink.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The Report message code as a plain integer, for comparison with what intField returns in
// dispatch.
constexpr std::int32_t kReport = static_cast<std::int32_t>(MessageCode::Report);

}  // namespace

// sender_ is built from the members transport_ and timing_, not the moved-from parameters; this
// works only because both are declared before sender_. openDone_ is replaced on every restart,
// while stopped_ is created here once.
DeviceSession::DeviceSession(DeviceKey key, std::shared_ptr<TransportLink> transport,
                             SessionTiming timing)
    : key_(std::move(key)),
      transport_(std::move(transport)),
      timing_(timing),
      sender_(std::make_unique<SessionSender>(transport_, timing_)),
      stopped_(std::make_shared<StopLatch>()),
      openDone_(std::make_shared<StopLatch>()) {}

DeviceSession::~DeviceSession() {
    sender_.reset();
    // The worker thread is moved out under the lock and joined after it is released, because the
    // worker itself takes the session lock.
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(lock_);
        worker = std::move(identifyThread_);
    }
    if (worker.joinable()) {
        // The worker holds a reference while it runs, so the session can only die on the worker
        // itself at its very end, after its last use of the object.
        if (worker.get_id() == std::this_thread::get_id()) {
            // Joining the calling thread itself would throw std::system_error, so the thread is
            // detached instead.
            worker.detach();
        } else {
            worker.join();
        }
    }
}

// ---- callback installation -------------------------------------------------------------------

void DeviceSession::setOpenLink(OpenLink fn) {
    // Each callback is replaced under the lock; every user copies it under the lock and calls the
    // copy with the lock released.
    std::lock_guard<std::mutex> lock(lock_);
    openLink_ = std::move(fn);
}

void DeviceSession::setCloseLink(CloseLink fn) {
    std::lock_guard<std::mutex> lock(lock_);
    closeLink_ = std::move(fn);
}

void DeviceSession::setReadTimeoutHook(ReadTimeoutHook fn) {
    std::lock_guard<std::mutex> lock(lock_);
    readTimeoutHook_ = std::move(fn);
}

void DeviceSession::setOnStateChanged(SessionCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onStateChanged_ = std::move(fn);
}

void DeviceSession::setOnData(SessionCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onData_ = std::move(fn);
}

void DeviceSession::setOnBootLoaderMessage(BootLoaderCallback fn) {
    std::lock_guard<std::mutex> lock(lock_);
    onBootLoaderMessage_ = std::move(fn);
}

// ---- changes and their effects ---------------------------------------------------------------

template <typename Change>
void DeviceSession::update(Change&& change) {
    // Callbacks may call the getters, which lock the same non-recursive mutex. So effects are only
    // recorded while the lock is held, and they are carried out after it is released.
    Effects effects;
    {
        std::lock_guard<std::mutex> lock(lock_);
        change(effects);
    }
    carryOut(effects);
}

void DeviceSession::carryOut(const Effects& effects) {
    // Keep-alive is switched off before anything else. When identified, the LAN hello is queued
    // ahead of the first keep-alive.
    if (effects.keepAliveOff)
        sender_->setKeepAlive(false);
    if (effects.identified) {
        sender_->setKeepAlive(true);
        if (transport_ && transport_->isLan())
            enqueue(makeLanHello());
        enqueue(makeKeepAlive());
    }
    // -1 means no burst, and 0 still sends the four fixed settings. For example, 2 slots give 2
    // channel-type queries, 2 coupling sets, then 4 settings: 8 messages.
    if (effects.startupBurstSlots >= 0) {
        const std::int32_t count = effects.startupBurstSlots;
        for (std::int32_t i = 0; i < count; ++i)
            enqueue(makeQuery(DeviceParam::ChannelType, i));
        for (std::int32_t i = 0; i < count; ++i)
            enqueue(makeSet(DeviceParam::Coupling, 1, i));
        enqueue(makeSet(DeviceParam::TriggerLevel, 0, 0));
        enqueue(makeSet(DeviceParam::RecordLength, kDefaultPointsPerScreen, -1));
        enqueue(makeSet(DeviceParam::TriggerPosition, 300, -1));
        enqueue(makeSet(DeviceParam::RunState, 0, -1));
    }
    // For example, 3 active channels queue 3 calibration and 3 range queries, then one
    // sample-interval query: 7 messages.
    if (effects.channelBurstChannels > 0) {
        for (std::int32_t i = 0; i < effects.channelBurstChannels; ++i) {
            enqueue(makeQuery(DeviceParam::ChannelCalibration, i));
            enqueue(makeQuery(DeviceParam::ChannelRange, i));
        }
        enqueue(makeQuery(DeviceParam::SampleInterval, -1));
    }
    if (effects.stateChanged)
        notify(&DeviceSession::onStateChanged_);
    if (effects.dataChanged)
        notify(&DeviceSession::onData_);
}

// The callback is named by a pointer to member so one helper serves both session callbacks. A
// callback replaced concurrently still runs the copy taken here.
void DeviceSession::notify(const SessionCallback DeviceSession::*callback) {
    SessionCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = this->*callback;
    }
    if (fn)
        fn(*this);
}

// The burst is planned at most once per identification; restartIdentify clears the flag. A
// negative channel count clamps to 0 slots.
void DeviceSession::planStartupBurst(Effects& effects) {
    if (startupBurstDone_)
        return;
    startupBurstDone_ = true;
    effects.startupBurstSlots = std::clamp(status_.channelCount(), 0, kMaxChannels);
}

// The burst is planned once, and not while no channel is active; a later report that types
// channels can still trigger it.
void DeviceSession::planChannelBurst(Effects& effects) {
    if (channelBurstDone_ || channels_.activeCount() <= 0)
        return;
    channelBurstDone_ = true;
    effects.channelBurstChannels = channels_.activeCount();
}

// ---- lifecycle -------------------------------------------------------------------------------

void DeviceSession::startIdentify() {
    // Identification starts only from Created and only when no worker exists. The worker's lambda
    // holds a shared pointer to keep the session alive while it runs.
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ != SessionState::Created || identifyThread_.joinable())
        return;
    state_ = SessionState::Identifying;
    identifyThread_ = std::thread([self = weak_from_this().lock(), this] { identifyWorker(); });
}

// A restart is allowed only from Failed, when the session is not stopping, and while the link is
// not open (or there is no transport).
bool DeviceSession::restartIdentify() {
    std::thread earlier;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_ != SessionState::Failed || stopping_)
            return false;
        if (transport_ && transport_->isOpen())
            return false;
        earlier = std::move(identifyThread_);
    }
    // When called from a callback on the worker's own thread, the thread is put back, unless
    // another one was stored meanwhile, and the restart is refused.
    if (earlier.joinable()) {
        if (earlier.get_id() == std::this_thread::get_id()) {
            // Asked from the worker's own callback: it cannot wait for itself.
            std::lock_guard<std::mutex> lock(lock_);
            if (!identifyThread_.joinable())
                identifyThread_ = std::move(earlier);
            return false;
        }
        earlier.join();
    }
    // Whatever was queued for the lost connection (the rest of a burst, settings) must not reach
    // the instrument ahead of the new identity query: its answers would fail the identification.
    sender_->clear();
    sender_->setKeepAlive(false);
    // The lock was released during the join and the sender calls, so every condition is checked
    // again. A new open latch replaces the one the previous attempt already set. The framer is
    // reset so a partial message from the lost link cannot prefix new text.
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ != SessionState::Failed || stopping_ || identifyThread_.joinable())
        return false;
    state_ = SessionState::Identifying;
    failureReason_.clear();
    openDone_ = std::make_shared<StopLatch>();
    channelBurstDone_ = false;
    startupBurstDone_ = false;
    framer_.reset();
    identifyThread_ = std::thread([self = weak_from_this().lock(), this] { identifyWorker(); });
    return true;
}

// Before Ready, the request is only remembered, and identifyFrom plans the burst on reaching
// Ready.
void DeviceSession::requestStartup() {
    update([&](Effects& effects) {
        startupRequested_ = true;
        if (state_ == SessionState::Ready)
            planStartupBurst(effects);
    });
}

// Identification worker: opens the link, then asks for the identity up to four times, 2 s
// apart. Ends as soon as the answer came, the state changed, or the session is stopping.
void DeviceSession::identifyWorker() {
    // The worker keeps its own open latch, so a later restart's new latch is never set by this
    // attempt.
    OpenLink open;
    std::shared_ptr<StopLatch> openDone;
    {
        std::lock_guard<std::mutex> lock(lock_);
        open = openLink_;
        openDone = openDone_;
    }
    // Failure sets the state unconditionally and still sets this attempt's open latch, the one
    // stop() hands to the sender.
    const auto fail = [&] {
        update([&](Effects& effects) {
            state_ = SessionState::Failed;
            openDone->set();
            effects.stateChanged = true;
        });
    };
    if (!open || !open()) {
        fail();
        return;
    }
    if (!enqueue(makeQuery(DeviceParam::Identity, -1))) {
        fail();
        return;
    }
    openDone->set();

    // Deadlines accumulate from one start time, so oversleeping does not drift. With
    // identifyAttempts 4, queries 2, 3 and 4 each follow one full wait, and Failed comes one wait
    // after the fourth. A setting of 0 fails after the first wait.
    const milliseconds slice(timing_.identifySliceMs);
    std::uint32_t attempts = 1;
    auto next = Clock::now();
    for (;;) {
        for (std::uint32_t s = 0; s < timing_.identifySlices; ++s) {
            next += slice;
            std::this_thread::sleep_until(next);
            if (sender_->stopping())
                return;
            // The guard ends with each pass, so the lock is never held while sleeping.
            std::lock_guard<std::mutex> lock(lock_);
            if (stopping_ || state_ != SessionState::Identifying)
                return;
        }
        if (attempts >= timing_.identifyAttempts) {
            update([&](Effects& effects) {
                // This is checked again under the lock, because an answer may have arrived since
                // the last slice.
                if (!stopping_ && state_ == SessionState::Identifying) {
                    state_ = SessionState::Failed;
                    effects.stateChanged = true;
                }
            });
            return;
        }
        if (!enqueue(makeQuery(DeviceParam::Identity, -1)))
            return;
        ++attempts;
    }
}

// ---- transport side --------------------------------------------------------------------------

void DeviceSession::onBytes(const char* data, std::size_t length) {
    // Null or empty input is ignored and not counted in receivedBytes_.
    if (data == nullptr || length == 0)
        return;
    // Messages are taken out under the lock and dispatched with it released. The text buffer is
    // the session's own, borrowed for the call and handed back, so streaming allocates nothing
    // per message. (Not a thread_local: mingw-w64 frees those before their destructor runs at
    // thread exit, and receive threads end with every lost link.)
    std::string message;
    {
        std::lock_guard<std::mutex> lock(lock_);
        framer_.append(data, length);
        receivedBytes_ += static_cast<std::int64_t>(length);
        message.swap(rxText_);
    }
    // Each message is taken under the lock and dispatched without it, because dispatch locks again
    // through update and runs callbacks.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!framer_.next(message))
                break;
        }
        dispatch(message);
    }
    std::lock_guard<std::mutex> lock(lock_);
    // Whichever buffer has the larger capacity stays with the session for the next call.
    if (message.capacity() > rxText_.capacity())
        rxText_.swap(message);
}

// A link coming up changes nothing here, since identification is started separately. A repeated
// down report after Failed queues no effects, so no repeated state callback.
void DeviceSession::onLinkState(bool up) {
    if (up)
        return;
    update([&](Effects& effects) {
        if (state_ != SessionState::Failed) {
            state_ = SessionState::Failed;
            effects.keepAliveOff = true;
            effects.stateChanged = true;
        }
    });
}

// ---- dispatch --------------------------------------------------------------------------------

void DeviceSession::dispatch(const std::string& text) {
    // Waveform chunks are most of the traffic. In their canonical form a payload that decodes as
    // strict base64 is taken without the general parse; anything else goes the general way,
    // which then also counts a malformed chunk.
    // A payload that decodes holds no quote, so the text is exactly a one-member chunk object,
    // which the general way would treat as a chunk too. Anything else (a beacon, boot-loader
    // reply or identity answer that merely starts with a "D" member) goes the general way, and
    // so does everything while identifying.
    if (const auto payload = canonicalDataChunk(text)) {
        // taken stays false while identifying, or when the chunk is bad, since countBad is false
        // here. The text then goes the general way, which counts it.
        bool taken = false;
        update([&](Effects& effects) {
            if (state_ == SessionState::Identifying)
                return;
            taken = ingestChunk(*payload, /*countBad=*/false, effects);
            if (taken)
                lastText_.assign(text);
        });
        if (taken)
            return;
    }

    nlohmann::json message;
    // A beacon is dropped without touching lastText_. Messages whose M0 is 244, 245 or 246 go only
    // to the boot-loader callback, called outside the lock.
    const bool isObject = tryParseMessage(text, message) && message.is_object();
    if (isObject) {
        if (intField(message, "M", -1) == static_cast<std::int32_t>(MessageCode::Beacon))
            return;
        const std::int32_t m0 = intField(message, "M0", -1);
        if (m0 == 244 || m0 == 245 || m0 == 246) {
            BootLoaderCallback fn;
            {
                std::lock_guard<std::mutex> lock(lock_);
                fn = onBootLoaderMessage_;
            }
            if (fn)
                fn(text);
            return;
        }
    }

    update([&](Effects& effects) {
        lastText_.assign(text);
        // While identifying, the first other message decides the identification; unparsable or
        // non-object text fails it through a null message.
        if (state_ == SessionState::Identifying) {
            identifyFrom(isObject ? &message : nullptr, effects);
            return;
        }
        if (!isObject)
            return;
        // Only a string "D" member is a chunk, and a bad one is counted here. A non-string "D"
        // falls through to the report check.
        const auto d = message.find("D");
        if (d != message.end() && d->is_string()) {
            ingestChunk(d->get_ref<const std::string&>(), /*countBad=*/true, effects);
            return;
        }
        if (intField(message, "M", -1) == kReport)
            applyReport(message, effects);
    });
}

// True when the chunk was dealt with; false leaves a malformed chunk to the general way.
bool DeviceSession::ingestChunk(std::string_view payload, bool countBad, Effects& effects) {
    // A bad chunk is consumed only when it is counted. An appended chunk raises no data callback
    // until a render or frame end.
    switch (channels_.ingest(payload, countBad)) {
        case ChannelTable::ChunkResult::bad:
            return countBad;
        case ChannelTable::ChunkResult::rendered:
        case ChannelTable::ChunkResult::frameEnded:
            effects.dataChanged = true;
            return true;
        case ChannelTable::ChunkResult::appended:
            return true;
    }
    // This is reached only for a value outside the enumerators.
    return true;
}

void DeviceSession::identifyFrom(const nlohmann::json* message, Effects& effects) {
    // The state always leaves Identifying here, so a state callback follows either way.
    effects.stateChanged = true;
    const auto identity = message ? identityFromMessage(*message) : std::nullopt;
    if (!identity || stopping_) {
        state_ = SessionState::Failed;
        return;
    }
    // status_.identify returns a non-empty reason when it refuses the instrument, and that reason
    // is kept for failureReason().
    if (auto refused = status_.identify(*identity, channels_); !refused.empty()) {
        state_ = SessionState::Failed;
        failureReason_ = std::move(refused);
        return;
    }
    state_ = SessionState::Ready;
    effects.identified = true;
    if (startupRequested_)
        planStartupBurst(effects);
}

void DeviceSession::applyReport(const nlohmann::json& m, Effects& effects) {
    const auto out = status_.applyReport(m, channels_);
    // The flags are merged with OR so that flags set earlier in the same Effects survive.
    effects.stateChanged = effects.stateChanged || out.stateChanged;
    effects.dataChanged = effects.dataChanged || out.dataChanged;
    if (out.channelsTyped)
        planChannelBurst(effects);
}

// ---- sending and controls --------------------------------------------------------------------

bool DeviceSession::enqueue(std::string text) {
    // This must be called without the session lock held, as carryOut and the worker do.
    return sender_->enqueue(std::move(text));
}

bool DeviceSession::stepRange(std::int32_t channel, bool up) {
    // A negative channel is refused, and a message is sent only when the table's range actually
    // moved. It sends 2 for up and 1 for down.
    if (channel < 0)
        return false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        changed = channels_.stepRange(channel, up);
    }
    if (!changed)
        return false;
    return enqueue(makeSet(DeviceParam::RangeStep, up ? 2 : 1, channel));
}

bool DeviceSession::stepTimebase(bool up) {
    // Sends 1 for up and 0 for down.
    return enqueue(makeSet(DeviceParam::TimebaseStep, up ? 1 : 0, -1));
}

bool DeviceSession::setChannelVisible(std::int32_t channel, bool visible) {
    // Visibility is local to the table; nothing is sent to the instrument.
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.setVisible(channel, visible);
}

void DeviceSession::setLinkReadTimeout(std::uint32_t milliseconds) {
    ReadTimeoutHook hook;
    {
        std::lock_guard<std::mutex> lock(lock_);
        hook = readTimeoutHook_;
    }
    // With no hook installed, nothing happens.
    if (hook)
        hook(milliseconds);
}

void DeviceSession::rearmRelayPoke() {
    // Transports that are not RelayControl ignore the request, and dynamic_cast of a null
    // transport also yields null.
    if (auto* relay = dynamic_cast<RelayControl*>(transport_.get()))
        relay->rearmPoke();
}

// ---- stop ------------------------------------------------------------------------------------

void DeviceSession::stop() {
    std::string pause;
    CloseLink closeLink;
    std::shared_ptr<StopLatch> stopped, openDone;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A second stop returns at once. A pause message is prepared only when Ready and is
        // otherwise empty. The paused state is recorded locally before the sender is told.
        if (stopping_)
            return;
        stopping_ = true;
        if (state_ == SessionState::Ready) {
            pause = makeSet(DeviceParam::RunState, 1, -1);
            status_.setPaused();
        }
        closeLink = closeLink_;
        stopped = stopped_;
        openDone = openDone_;
    }
    // Everything the sender needs is copied under the lock and passed on after the lock is
    // released.
    sender_->stop(std::move(pause), std::move(openDone), std::move(closeLink), std::move(stopped));
}

bool DeviceSession::waitStopped(std::uint32_t milliseconds) {
    std::shared_ptr<StopLatch> latch;
    {
        std::lock_guard<std::mutex> lock(lock_);
        latch = stopped_;
    }
    // The latch is copied under the lock and waited on without it, so stop's progress is not
    // blocked by the waiter.
    return latch->waitFor(milliseconds);
}

// ---- getters ---------------------------------------------------------------------------------
SessionState DeviceSession::state() const {
    std::lock_guard<std::mutex> lock(lock_);
    return state_;
}

bool DeviceSession::isReady() const {
    // This locks through state().
    return state() == SessionState::Ready;
}

std::int32_t DeviceSession::boardType() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.boardType();
}

std::int32_t DeviceSession::deviceNumber() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.deviceNumber();
}

std::int32_t DeviceSession::firmwareVersion() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.firmwareVersion();
}

std::int32_t DeviceSession::channelCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.channelCount();
}

bool DeviceSession::checkOnline() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.checkOnline();
}

std::int32_t DeviceSession::activeChannelCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.activeCount();
}

std::int32_t DeviceSession::runState() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.runState();
}

std::wstring DeviceSession::name() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.name();
}

std::string DeviceSession::lastText() const {
    std::lock_guard<std::mutex> lock(lock_);
    return lastText_;
}

std::wstring DeviceSession::channelName(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.name(i);
}

std::int32_t DeviceSession::rangeIndex(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.rangeIndex(i);
}

bool DeviceSession::channelCalibrated(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.calibrated(i);
}

bool DeviceSession::channelRangeReported(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.rangeReported(i);
}

bool DeviceSession::channelVisible(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.visible(i);
}

double DeviceSession::sampleIntervalUs() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.sampleIntervalUs();
}

bool DeviceSession::sampleIntervalKnown() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.sampleIntervalKnown();
}

std::string DeviceSession::failureReason() const {
    std::lock_guard<std::mutex> lock(lock_);
    return failureReason_;
}

double DeviceSession::timePerDivUs() const {
    // For example, a 2 µs sample interval gives 100 µs per division.
    return 50.0 * sampleIntervalUs();
}

bool DeviceSession::continuous() const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.continuous();
}

std::int32_t DeviceSession::abnormalCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_.abnormalCount();
}

SessionStatistics DeviceSession::statistics() const {
    SessionStatistics s;
    {
        // The channel counters and receivedBytes_ come from one locked read. The sender's counters
        // are read afterwards and may be slightly newer.
        std::lock_guard<std::mutex> lock(lock_);
        const auto& counts = channels_.counts();
        s.frames = counts.frames;
        s.sampleFrames = counts.sampleFrames;
        s.badChunks = counts.badChunks;
        s.lastDataLength = counts.lastDataLength;
        s.lastPoints = counts.lastPoints;
        s.receivedBytes = receivedBytes_;
    }
    s.sentOk = sender_->sentOk();
    s.sentFailed = sender_->sentFailed();
    return s;
}

std::vector<ChannelModel> DeviceSession::channelSnapshot() const {
    std::lock_guard<std::mutex> lock(lock_);
    // Each snapshot uses the sample interval current under the same lock.
    return channels_.snapshot(status_.sampleIntervalUs());
}

std::vector<ChannelModel> DeviceSession::receivedSnapshot() const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.snapshot(status_.sampleIntervalUs(), ChannelTable::Samples::received);
}

std::vector<ChannelModel> DeviceSession::updateSnapshot() const {
    std::lock_guard<std::mutex> lock(lock_);
    return channels_.snapshot(status_.sampleIntervalUs(), ChannelTable::Samples::lastUpdate);
}

bool DeviceSession::isRelay() const {
    // This is the same cast rearmRelayPoke relies on.
    return dynamic_cast<RelayControl*>(transport_.get()) != nullptr;
}

}  // namespace zivra
