#include "link/DeviceSession.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <nlohmann/json.hpp>

#include "engine/Scales.h"
#include "link/ChunkDecoder.h"
#include "link/MessageCodec.h"
#include "link/RelayControl.h"
#include "link/SendQueue.h"
#include "link/StopLatch.h"
#include "link/TransportLink.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::int32_t kReport = static_cast<std::int32_t>(MessageCode::Report);

// Position of an exact range-table value, or -1.
std::int32_t tablePosition(std::int32_t mvPerDiv) {
    const auto it = std::find(kRangeMvPerDiv.begin(), kRangeMvPerDiv.end(), mvPerDiv);
    return it == kRangeMvPerDiv.end() ? -1 : static_cast<std::int32_t>(it - kRangeMvPerDiv.begin());
}

}  // namespace

DeviceSession::DeviceSession(DeviceKey key, std::shared_ptr<TransportLink> transport,
                             SessionTiming timing)
    : key_(std::move(key)),
      transport_(std::move(transport)),
      timing_(timing),
      sendQueue_(std::make_shared<SendQueue>()),
      senderExited_(std::make_shared<StopLatch>()),
      stopped_(std::make_shared<StopLatch>()),
      openDone_(std::make_shared<StopLatch>()) {
    senderThread_ = std::thread(&DeviceSession::senderLoop, this, transport_, sendQueue_);
}

DeviceSession::~DeviceSession() {
    sendQueue_->close();
    if (senderThread_.joinable())
        senderThread_.join();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(lock_);
        worker = std::move(identifyThread_);
    }
    if (worker.joinable()) {
        // The worker holds a reference while it runs, so the session can only die on the worker
        // itself at its very end, after its last use of the object.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

// ---- callback installation -------------------------------------------------------------------

void DeviceSession::setOpenLink(OpenLink fn) {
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

void DeviceSession::notifyStateChanged() {
    SessionCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = onStateChanged_;
    }
    if (fn)
        fn(*this);
}

void DeviceSession::notifyData() {
    SessionCallback fn;
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn = onData_;
    }
    if (fn)
        fn(*this);
}

// ---- lifecycle -------------------------------------------------------------------------------

void DeviceSession::startIdentify() {
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ != SessionState::Created || identifyThread_.joinable())
        return;
    state_ = SessionState::Identifying;
    identifyThread_ = std::thread([self = weak_from_this().lock(), this] { identifyWorker(); });
}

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
    sendQueue_->clear();
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ != SessionState::Failed || stopping_ || identifyThread_.joinable())
        return false;
    state_ = SessionState::Identifying;
    alive_ = false;
    openDone_ = std::make_shared<StopLatch>();
    channelBurstDone_ = false;
    startupBurstDone_ = false;
    framer_.reset();
    identifyThread_ = std::thread([self = weak_from_this().lock(), this] { identifyWorker(); });
    return true;
}

void DeviceSession::requestStartup() {
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        startupRequested_ = true;
        ready = state_ == SessionState::Ready;
    }
    if (ready)
        sendStartupBurst();
}

// Identification worker: opens the link, then asks for the identity up to four times, 2 s
// apart. Ends as soon as the answer came, the state changed, or the session is stopping.
void DeviceSession::identifyWorker() {
    OpenLink open;
    std::shared_ptr<StopLatch> openDone;
    {
        std::lock_guard<std::mutex> lock(lock_);
        open = openLink_;
        openDone = openDone_;
    }
    const auto fail = [&] {
        {
            std::lock_guard<std::mutex> lock(lock_);
            state_ = SessionState::Failed;
        }
        openDone->set();
        notifyStateChanged();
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

    const milliseconds slice(timing_.identifySliceMs);
    std::uint32_t attempts = 1;
    auto next = Clock::now();
    for (;;) {
        for (std::uint32_t s = 0; s < timing_.identifySlices; ++s) {
            next += slice;
            std::this_thread::sleep_until(next);
            if (sendClosed_)
                return;
            std::lock_guard<std::mutex> lock(lock_);
            if (stopping_ || state_ != SessionState::Identifying)
                return;
        }
        if (attempts >= timing_.identifyAttempts) {
            bool failed = false;
            {
                std::lock_guard<std::mutex> lock(lock_);
                if (!stopping_ && state_ == SessionState::Identifying) {
                    state_ = SessionState::Failed;
                    failed = true;
                }
            }
            if (failed)
                notifyStateChanged();
            return;
        }
        if (!enqueue(makeQuery(DeviceParam::Identity, -1)))
            return;
        ++attempts;
    }
}

// ---- transport side --------------------------------------------------------------------------

void DeviceSession::onBytes(const char* data, std::size_t length) {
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
        statistics_.receivedBytes += static_cast<std::int64_t>(length);
        message.swap(rxText_);
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!framer_.next(message))
                break;
        }
        dispatch(message);
    }
    std::lock_guard<std::mutex> lock(lock_);
    if (message.capacity() > rxText_.capacity())
        rxText_.swap(message);
}

void DeviceSession::onLinkState(bool up) {
    if (up)
        return;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_ != SessionState::Failed) {
            state_ = SessionState::Failed;
            alive_ = false;
            changed = true;
        }
    }
    if (changed)
        notifyStateChanged();
}

// ---- dispatch --------------------------------------------------------------------------------

void DeviceSession::dispatch(const std::string& text) {
    // Waveform chunks are most of the traffic. In their canonical form a payload that decodes as
    // strict base64 is taken without the general parse; anything else goes the general way,
    // which then also counts a malformed chunk.
    if (const auto payload = canonicalDataChunk(text)) {
        Lock lock(lock_);
        lastText_.assign(text);
        if (state_ == SessionState::Identifying) {
            handleIdentifying(nullptr, lock);
            return;
        }
        if (decodeChunk(*payload, lock, /*countBad=*/false))
            return;
    }

    nlohmann::json message;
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

    Lock lock(lock_);
    lastText_.assign(text);
    if (state_ == SessionState::Identifying) {
        handleIdentifying(isObject ? &message : nullptr, lock);
        return;
    }
    if (!isObject)
        return;
    const auto d = message.find("D");
    if (d != message.end() && d->is_string()) {
        decodeChunk(d->get_ref<const std::string&>(), lock, /*countBad=*/true);
        return;
    }
    if (intField(message, "M", -1) == kReport)
        handleReport(message, lock);
}

void DeviceSession::handleIdentifying(const nlohmann::json* message, Lock& lock) {
    const bool startup = startupRequested_;
    const auto identity = message ? identityFromMessage(*message) : std::nullopt;
    if (!identity || stopping_) {
        state_ = SessionState::Failed;
        lock.unlock();
        notifyStateChanged();
        return;
    }
    state_ = SessionState::Ready;
    deviceNumber_ = identity->deviceNumber;
    boardType_ = identity->boardType;
    firmwareVersion_ = identity->firmwareVersion;
    channelCount_ = identity->channelCount;
    checkOnline_ = identity->checkOnline;
    if (!identity->name.empty())
        name_ = identity->name;
    const auto tables = static_cast<std::size_t>(std::clamp(channelCount_, 0, kMaxChannels));
    channelTypes_.assign(tables, -1);
    lock.unlock();

    alive_ = true;
    if (transport_ && transport_->isLan())
        enqueue(makeLanHello());
    enqueue(makeKeepAlive());
    if (startup)
        sendStartupBurst();
    notifyStateChanged();
}

void DeviceSession::handleReport(const nlohmann::json& m, Lock& lock) {
    switch (static_cast<DeviceParam>(intField(m, "P", -1))) {
        case DeviceParam::SampleInterval: {
            const std::int32_t c = intField(m, "C", -1);
            if (c < 0)
                return;
            sampleIntervalUs_ = c / 100.0;
            if (const auto s = boolField(m, "S"))
                continuous_ = *s;
            lock.unlock();
            notifyStateChanged();
            return;
        }
        case DeviceParam::ChannelRange: {
            const std::int32_t s = intField(m, "S", -1);
            const bool validChannel = s >= 0 && static_cast<std::size_t>(s) < rangeIndex_.size();
            const bool vdivIsInt = hasIntField(m, "VDIVV");
            const std::int32_t position = vdivIsInt ? tablePosition(intField(m, "VDIVV", -1)) : -1;
            if (validChannel && position >= 0) {
                rangeIndex_[static_cast<std::size_t>(s)] = position;
                rangeReported_[static_cast<std::size_t>(s)] = true;
                applyScale(s);
                lock.unlock();
                notifyStateChanged();
                return;
            }
            if (!validChannel || (vdivIsInt && position < 0))
                ++abnormalCount_;
            return;
        }
        case DeviceParam::RunState: {
            const std::int32_t c = intField(m, "C", -1);
            if (c < 0)
                return;
            runState_ = c;
            lock.unlock();
            notifyStateChanged();
            return;
        }
        case DeviceParam::Identity: {
            const auto id = identityFromMessage(m);
            if (!id)
                return;
            bool changed = false;
            if (boardType_ != id->boardType || firmwareVersion_ != id->firmwareVersion) {
                boardType_ = id->boardType;
                firmwareVersion_ = id->firmwareVersion;
                changed = true;
            }
            if (!id->name.empty() && id->name != name_) {
                name_ = id->name;
                changed = true;
            }
            lock.unlock();
            if (changed)
                notifyStateChanged();
            return;
        }
        case DeviceParam::ChannelType: {
            const std::int32_t s = intField(m, "S", -1);
            const std::int32_t type = intField(m, "ChType", -1);
            if (s < 0 || type < 0 || s >= kMaxChannels)
                return;
            if (channelTypes_.size() <= static_cast<std::size_t>(s)) {
                channelTypes_.resize(static_cast<std::size_t>(s) + 1, -1);
            }
            channelTypes_[static_cast<std::size_t>(s)] = type;
            const bool complete = rebuildChannels();
            lock.unlock();
            if (complete)
                sendChannelBurst();
            notifyData();
            return;
        }
        case DeviceParam::ChannelCalibration: {
            if (const auto cst = boolField(m, "bCst"))
                continuous_ = *cst;
            const std::int32_t s = intField(m, "S", -1);
            if (s < 0 || static_cast<std::size_t>(s) >= gain_.size())
                return;
            const std::int32_t vacc = intField(m, "VAcc", -1);
            const std::int32_t zero = intField(m, "Zero", -1);
            if (vacc > 0)
                gain_[static_cast<std::size_t>(s)] = vacc;
            if (zero >= 0)
                zeroCode_[static_cast<std::size_t>(s)] = zero;
            applyScale(s);
            return;
        }
        default:
            return;
    }
}

void DeviceSession::sendStartupBurst() {
    std::int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (startupBurstDone_)
            return;
        startupBurstDone_ = true;
        pointsPerScreen_ = kDefaultPointsPerScreen;
        count = std::clamp(channelCount_, 0, kMaxChannels);
    }
    for (std::int32_t i = 0; i < count; ++i)
        enqueue(makeQuery(DeviceParam::ChannelType, i));
    for (std::int32_t i = 0; i < count; ++i)
        enqueue(makeSet(DeviceParam::Coupling, 1, i));
    enqueue(makeSet(DeviceParam::TriggerLevel, 0, 0));
    enqueue(makeSet(DeviceParam::RecordLength, kDefaultPointsPerScreen, -1));
    enqueue(makeSet(DeviceParam::TriggerPosition, 300, -1));
    enqueue(makeSet(DeviceParam::RunState, 0, -1));
}

void DeviceSession::sendChannelBurst() {
    std::int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (channelBurstDone_ || activeChannels_ <= 0)
            return;
        channelBurstDone_ = true;
        count = activeChannels_;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        enqueue(makeQuery(DeviceParam::ChannelCalibration, i));
        enqueue(makeQuery(DeviceParam::ChannelRange, i));
    }
    enqueue(makeQuery(DeviceParam::SampleInterval, -1));
}

// ---- data path (lock held) -------------------------------------------------------------------

bool DeviceSession::rebuildChannels() {
    if (channelTypes_.empty())
        return false;
    if (std::find(channelTypes_.begin(), channelTypes_.end(), -1) != channelTypes_.end())
        return false;
    const auto n = static_cast<std::int32_t>(
        std::count_if(channelTypes_.begin(), channelTypes_.end(),
                      [](std::int32_t t) { return t != kNoChannelType; }));
    activeChannels_ = n;
    if (channels_.size() == static_cast<std::size_t>(n))
        return true;

    channels_.clear();
    const auto size = static_cast<std::size_t>(n);
    rangeIndex_.resize(size, kDefaultRangeIndex);
    rangeReported_.resize(size, false);
    gain_.resize(size, 0);
    zeroCode_.resize(size, 0);
    channels_.reserve(size);
    for (std::int32_t k = 1; k <= n; ++k) {
        ChannelModel channel;
        channel.name = L"CH" + std::to_wstring(k);
        channel.pointsPerScreen = pointsPerScreen_;
        channel.ring.setLength(pointsPerScreen_);
        channels_.push_back(std::move(channel));
    }
    for (std::int32_t i = 0; i < n; ++i)
        applyScale(i);
    return true;
}

void DeviceSession::applyScale(std::int32_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= channels_.size() ||
        static_cast<std::size_t>(i) >= gain_.size()) {
        return;
    }
    const auto at = static_cast<std::size_t>(i);
    std::int32_t r = kDefaultRangeIndex;
    if (at < rangeIndex_.size() && rangeIndex_[at] >= 0 && rangeIndex_[at] < kRangeCount)
        r = rangeIndex_[at];
    ChannelModel& channel = channels_[at];
    channel.rangeIndex = r;
    if (gain_[at] <= 0)
        return;
    const std::int32_t mv = kRangeMvPerDiv[static_cast<std::size_t>(r)];
    const double scale = mv > 0 ? gain_[at] / 100.0 * kUnitsPerDiv / mv : 0.0;
    channel.ring.setScale(scale, zeroCode_[at]);
    channel.ring.renderAll();
}

bool DeviceSession::decodeChunk(std::string_view text, Lock& lock, bool countBad) {
    if (text.empty()) {
        ++statistics_.frames;
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            if (i < gain_.size() && gain_[i] > 0)
                channels_[i].ring.render();
        }
        for (auto& channel : channels_)
            channel.ring.resetFill();
        lock.unlock();
        notifyData();
        return true;
    }
    const std::int32_t m = std::max(activeChannels_, 1);
    if (text.size() % 4 != 0 || !ChunkDecoder::decode(text, m, chunkPlanes_)) {
        if (!countBad)
            return false;
        ++statistics_.badChunks;
        return true;
    }
    if (chunkPlanes_.total == 0)
        return true;  // fewer than 3 bytes: no whole group
    statistics_.lastDataLength = static_cast<std::int64_t>(text.size());
    statistics_.lastPoints = static_cast<std::int64_t>(chunkPlanes_.total);
    if (channels_.empty())
        return true;

    // Codes of channels without calibration are dropped.
    for (std::int32_t c = 0; c < m; ++c) {
        const auto at = static_cast<std::size_t>(c);
        if (at < channels_.size() && at < gain_.size() && gain_[at] > 0) {
            channels_[at].ring.append(chunkPlanes_.plane(c), chunkPlanes_.counts[at]);
        }
    }

    if (!continuous_)
        return true;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        if (i < gain_.size() && gain_[i] > 0)
            channels_[i].ring.render();
    }
    lock.unlock();
    notifyData();
    return true;
}

// ---- sending and controls --------------------------------------------------------------------

bool DeviceSession::enqueue(std::string text) {
    return sendQueue_->enqueue(std::move(text), sendClosed_);
}

bool DeviceSession::stepRange(std::int32_t channel, bool up) {
    if (channel < 0)
        return false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto at = static_cast<std::size_t>(channel);
        if (at < rangeIndex_.size()) {
            const std::int32_t old = rangeIndex_[at];
            const std::int32_t now = std::clamp(old + (up ? 1 : -1), 0, kRangeCount - 1);
            if (now != old) {
                rangeIndex_[at] = now;
                applyScale(channel);
                changed = true;
            }
        }
    }
    if (!changed)
        return false;
    return enqueue(makeSet(DeviceParam::RangeStep, up ? 2 : 1, channel));
}

bool DeviceSession::stepTimebase(bool up) {
    return enqueue(makeSet(DeviceParam::TimebaseStep, up ? 1 : 0, -1));
}

bool DeviceSession::setChannelVisible(std::int32_t channel, bool visible) {
    std::lock_guard<std::mutex> lock(lock_);
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels_.size())
        return false;
    ChannelModel& c = channels_[static_cast<std::size_t>(channel)];
    if (c.visible == visible)
        return false;
    c.visible = visible;
    return true;
}

void DeviceSession::setLinkReadTimeout(std::uint32_t milliseconds) {
    ReadTimeoutHook hook;
    {
        std::lock_guard<std::mutex> lock(lock_);
        hook = readTimeoutHook_;
    }
    if (hook)
        hook(milliseconds);
}

void DeviceSession::rearmRelayPoke() {
    if (auto* relay = dynamic_cast<RelayControl*>(transport_.get()))
        relay->rearmPoke();
}

// ---- sender thread and stop ------------------------------------------------------------------

// Sender thread: writes queued messages one at a time, at least 20 ms apart on paced links, and the
// keep-alive every 2 s while the session is identified. Never holds the queue's mutex and
// the session lock together.
void DeviceSession::senderLoop(std::shared_ptr<TransportLink> transport,
                               std::shared_ptr<SendQueue> queue) {
    const bool lan = transport && transport->isLan();
    const bool pacing = !lan;
    const milliseconds keepAlivePeriod(timing_.keepAliveMs);
    const milliseconds pace(timing_.paceMs);
    bool keepAliveArmed = false;
    Clock::time_point keepAliveTime{};
    // End of the previous queued write. The gap is kept from there to the next write, not only
    // while messages are already waiting: one enqueued just after the sender found the queue
    // empty must not follow its predecessor at once.
    bool wrote = false;
    Clock::time_point lastWrite{};

    std::unique_lock<std::mutex> q(queue->mutex);
    while (!queue->closed) {
        if (alive_) {
            if (!keepAliveArmed) {
                keepAliveArmed = true;
                keepAliveTime = Clock::now();
            } else if (Clock::now() - keepAliveTime >= keepAlivePeriod) {
                q.unlock();
                if (transport && transport->isOpen()) {
                    if (lan)
                        transport->send(makeLanHello());
                    transport->send(makeKeepAlive());
                }
                keepAliveTime = Clock::now();
                q.lock();
                continue;
            }
        } else {
            keepAliveArmed = false;
        }

        if (queue->fifo.empty()) {
            if (keepAliveArmed) {
                queue->cv.wait_until(q, keepAliveTime + keepAlivePeriod);
            } else {
                // alive_ turns true without a notification, but always together with an
                // enqueue of the first keep-alive; the slice only bounds a missed wake-up.
                queue->cv.wait_for(q, milliseconds(50));
            }
            continue;
        }

        if (pacing && wrote && Clock::now() < lastWrite + pace) {
            queue->cv.wait_until(q, lastWrite + pace, [&] { return queue->closed; });
            continue;
        }

        std::string text = std::move(queue->fifo.front());
        queue->fifo.pop_front();
        ++queue->inFlight;
        q.unlock();

        const bool ok = transport && transport->isOpen() && transport->send(text);
        lastWrite = Clock::now();
        wrote = true;
        {
            std::lock_guard<std::mutex> lock(lock_);
            ++(ok ? statistics_.sentOk : statistics_.sentFailed);
        }

        q.lock();
        --queue->inFlight;
        queue->cv.notify_all();
    }
    senderExited_->set();
}

void DeviceSession::stop() {
    std::string pause;
    std::shared_ptr<TransportLink> transport;
    CloseLink closeLink;
    std::shared_ptr<StopLatch> stopped, openDone, senderExited;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (stopping_)
            return;
        stopping_ = true;
        if (state_ == SessionState::Ready) {
            pause = makeSet(DeviceParam::RunState, 1, -1);
            runState_ = 1;
        }
        transport = transport_;
        closeLink = closeLink_;
        stopped = stopped_;
        openDone = openDone_;
        senderExited = senderExited_;
    }
    sendClosed_ = true;
    alive_ = false;
    std::shared_ptr<SendQueue> queue = sendQueue_;
    if (!pause.empty())
        queue->enqueueForced(std::move(pause));

    // Detached with copies only, so it may outlive the session.
    std::thread([timing = timing_, queue, transport, closeLink, stopped, openDone, senderExited] {
        openDone->waitFor(timing.stopOpenWaitMs);
        {
            std::unique_lock<std::mutex> q(queue->mutex);
            queue->cv.wait_for(q, milliseconds(timing.stopDrainMs),
                               [&] { return queue->fifo.empty() && queue->inFlight == 0; });
            queue->closed = true;
        }
        queue->cv.notify_all();
        if (closeLink)
            closeLink();
        senderExited->waitFor(timing.stopSenderWaitMs);
        stopped->set();
    }).detach();
}

bool DeviceSession::waitStopped(std::uint32_t milliseconds) {
    std::shared_ptr<StopLatch> latch;
    {
        std::lock_guard<std::mutex> lock(lock_);
        latch = stopped_;
    }
    return latch->waitFor(milliseconds);
}

// ---- getters ---------------------------------------------------------------------------------

SessionState DeviceSession::state() const {
    std::lock_guard<std::mutex> lock(lock_);
    return state_;
}

bool DeviceSession::isReady() const {
    return state() == SessionState::Ready;
}

std::int32_t DeviceSession::boardType() const {
    std::lock_guard<std::mutex> lock(lock_);
    return boardType_;
}

std::int32_t DeviceSession::deviceNumber() const {
    std::lock_guard<std::mutex> lock(lock_);
    return deviceNumber_;
}

std::int32_t DeviceSession::firmwareVersion() const {
    std::lock_guard<std::mutex> lock(lock_);
    return firmwareVersion_;
}

std::int32_t DeviceSession::channelCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return channelCount_;
}

bool DeviceSession::checkOnline() const {
    std::lock_guard<std::mutex> lock(lock_);
    return checkOnline_;
}

std::int32_t DeviceSession::activeChannelCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return activeChannels_;
}

std::int32_t DeviceSession::runState() const {
    std::lock_guard<std::mutex> lock(lock_);
    return runState_;
}

std::wstring DeviceSession::name() const {
    std::lock_guard<std::mutex> lock(lock_);
    return name_;
}

std::string DeviceSession::lastText() const {
    std::lock_guard<std::mutex> lock(lock_);
    return lastText_;
}

std::wstring DeviceSession::channelName(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (i < 0 || static_cast<std::size_t>(i) >= channels_.size())
        return {};
    return channels_[static_cast<std::size_t>(i)].name;
}

std::int32_t DeviceSession::rangeIndex(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (i < 0 || static_cast<std::size_t>(i) >= rangeIndex_.size())
        return kDefaultRangeIndex;
    return rangeIndex_[static_cast<std::size_t>(i)];
}

bool DeviceSession::channelCalibrated(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return i >= 0 && static_cast<std::size_t>(i) < gain_.size() &&
           gain_[static_cast<std::size_t>(i)] > 0;
}

bool DeviceSession::channelRangeReported(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    return i >= 0 && static_cast<std::size_t>(i) < rangeReported_.size() &&
           rangeReported_[static_cast<std::size_t>(i)];
}

bool DeviceSession::channelVisible(std::int32_t i) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (i < 0 || static_cast<std::size_t>(i) >= channels_.size())
        return true;
    return channels_[static_cast<std::size_t>(i)].visible;
}

double DeviceSession::sampleIntervalUs() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sampleIntervalUs_;
}

double DeviceSession::timePerDivUs() const {
    return 50.0 * sampleIntervalUs();
}

bool DeviceSession::continuous() const {
    std::lock_guard<std::mutex> lock(lock_);
    return continuous_;
}

std::int32_t DeviceSession::abnormalCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return abnormalCount_;
}

SessionStatistics DeviceSession::statistics() const {
    std::lock_guard<std::mutex> lock(lock_);
    return statistics_;
}

std::vector<ChannelModel> DeviceSession::channelSnapshot() const {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<ChannelModel> out;
    out.reserve(channels_.size());
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const ChannelModel& src = channels_[i];
        // The ring stays behind: readers only use the rendered samples.
        ChannelModel copy;
        copy.name = src.name;
        copy.color = src.color;
        copy.visible = src.visible;
        copy.pointsPerScreen = src.pointsPerScreen;
        copy.zeroPos = src.zeroPos;
        copy.rangeIndex = src.rangeIndex;
        copy.samples = src.ring.frame.empty() ? src.samples : src.ring.frame;
        copy.samplesY = src.samplesY;
        copy.mvPerDivY = src.mvPerDivY;
        copy.xyOriginX = src.xyOriginX;
        copy.xyOriginY = src.xyOriginY;
        copy.sampleIntervalUs = sampleIntervalUs_;
        copy.mvPerDiv = i < rangeIndex_.size() ? rangeMvPerDiv(rangeIndex_[i])
                                               : kRangeMvPerDiv[kDefaultRangeIndex];
        out.push_back(std::move(copy));
    }
    return out;
}

bool DeviceSession::isRelay() const {
    return dynamic_cast<RelayControl*>(transport_.get()) != nullptr;
}

}  // namespace zivra
