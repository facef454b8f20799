// Threads: see LanDiscovery.h.
#include "reach/LanDiscovery.h"

#include <nlohmann/json.hpp>

#include "common/TextConv.h"
#include "link/MessageCodec.h"
#include "reach/Ipv4Text.h"

namespace zivra {
namespace {

// The "M" value that marks a beacon.
constexpr int kBeaconCode = 252;

// The device number of a beacon: {"M":252,"I":<integer>,...}.
bool readBeacon(const nlohmann::json& j, std::int64_t& number, std::wstring& name) {
    // Anything other than a JSON object is not a beacon.
    if (!j.is_object())
        return false;
    const auto m = j.find("M");
    if (m == j.end() || !m->is_number_integer() || m->get<std::int64_t>() != kBeaconCode)
        return false;
    const auto i = j.find("I");
    if (i == j.end() || !i->is_number_integer())
        return false;
    // An unsigned "I" above INT64_MAX is refused before the signed read, because that read cannot
    // hold it.
    if (i->is_number_unsigned() && i->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    number = i->get<std::int64_t>();
    name.clear();
    const auto n = j.find("N");
    // An absent, non-string or empty "N" leaves name empty, which the table treats as no new name.
    if (n != j.end() && n->is_string() && !n->get_ref<const std::string&>().empty())
        name = utf8ToWide(n->get_ref<const std::string&>());
    return true;
}

std::string_view withoutTrailingNuls(std::string_view text) {
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return text;
}

}  // namespace

LanDiscovery::LanDiscovery() : LanDiscovery(Options{}) {}

// table_ is built from options_ after options_ is set, because options_ is declared first. The
// empty clock and address lister are then filled in, so now() and listAddresses() never need a
// null check.
LanDiscovery::LanDiscovery(Options options)
    : options_(std::move(options)), table_(options_.tableCapacity) {
    if (!options_.now)
        options_.now = [] { return Clock::now(); };
    if (!options_.listAddresses)
        options_.listAddresses = [] { return listLocalIpv4(); };
}

LanDiscovery::~LanDiscovery() {
    stop();
}

void LanDiscovery::setOnListChanged(ListChanged fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    onListChanged_ = std::move(fn);
}

void LanDiscovery::setDatagramHandoff(DatagramHandoff fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    datagramHandoff_ = std::move(fn);
}

bool LanDiscovery::start() {
    if (running_)
        return true;
    {
        std::unique_lock<std::shared_mutex> lock(socketsLock_);
        // Binding holds the exclusive sockets lock so that no sendTo sees a half-bound set. The
        // table mutex is taken after it to record the status fields.
        const auto result = sockets_.bind(kPorts, kSendSocket);
        std::lock_guard<std::mutex> guard(mutex_);
        if (!result.ok) {
            failedPort_ = result.failedPort;
            lastError_ = result.error;
            return false;
        }
        failedPort_ = 0;
        lastError_ = 0;
        localAddresses_ = localAddressText(options_.listAddresses());
    }
    // stop never clears started_. After a stop, sendTo still passes its first check but fails on
    // isBound.
    started_ = true;
    running_ = true;
    worker_ = std::thread([this] { workerLoop(); });
    return true;
}

void LanDiscovery::stop() {
    // The exchange lets only the first stop act. The worker notices running_ within one 200 ms
    // wait and is joined before the sockets close, so it never reads a closed socket.
    if (!running_.exchange(false))
        return;
    if (worker_.joinable())
        worker_.join();
    std::unique_lock<std::shared_mutex> lock(socketsLock_);
    sockets_.close();
}

bool LanDiscovery::sendTo(const std::string& host, std::uint16_t port, const std::string& payload) {
    if (!started_)
        return false;
    const auto address = parseIpv4(host);
    if (!address)
        return false;
    std::shared_lock<std::shared_mutex> lock(socketsLock_);
    // The shared lock lets many senders run at once while excluding bind and close.
    return sockets_.isBound() && sockets_.sendTo(kSendSocket, *address, port, payload);
}

std::vector<LanDeviceInfo> LanDiscovery::devices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.devices();
}

LanDiscovery::Counters LanDiscovery::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

std::wstring LanDiscovery::statusText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::wstring text = L"LAN 监听 " + std::to_wstring(kPorts[kSendSocket]);
    if (started_) {
        text += L" · 本机 ";
        text += localAddresses_.empty() ? std::wstring(L"(未取到)") : localAddresses_;
    } else if (failedPort_ != 0) {
        // Only the two Winsock-style codes get their own wording. Any other code reads as a
        // generic failure, and the raw number is always appended.
        const wchar_t* reason = lastError_ == LanSocketSet::kErrorAccessDenied   ? L"无权限"
                                : lastError_ == LanSocketSet::kErrorAddressInUse ? L"被占用"
                                                                                 : L"打不开";
        text += L" 失败：端口 " + std::to_wstring(failedPort_) + L" " + reason + L"（" +
                std::to_wstring(lastError_) + L"）";
    } else {
        // This branch covers failedPort_ still being 0 without a successful start. Either the
        // socket library failed, or start was never called, in which case lastError_ is 0.
        text += L" 失败：网络未初始化（" + std::to_wstring(lastError_) + L"）";
    }
    return text;
}

void LanDiscovery::workerLoop() {
    while (running_) {
        // The wait lasts at most 200 ms, so running_ and the online flags are rechecked at least
        // that often even without traffic.
        const unsigned readable = sockets_.waitReadable(kWaitSlice);
        // Bit i of the mask stands for socket i, in the order of kPorts.
        for (std::size_t i = 0; i < LanSocketSet::kCount && running_; ++i) {
            if (readable & (1u << i))
                drain(i);
        }
        bool changed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The refresh runs after every wait, so an entry is marked offline within about one
            // slice after its 30-second window ends.
            changed = table_.refresh(now());
        }
        if (changed)
            notifyListChanged();
    }
}

void LanDiscovery::drain(std::size_t index) {
    std::string payload;
    payload.reserve(LanSocketSet::kReceiveBuffer);
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    // Bounded per pass so that a socket under a flood cannot starve the online check.
    for (int n = 0; n < 4096 && running_; ++n) {
        // Dropped datagrams are counted and skipped. Empty or Error ends the drain of this socket
        // until the next wait.
        const auto got = sockets_.receive(index, payload, address, port);
        if (got == LanSocketSet::Received::Empty || got == LanSocketSet::Received::Error)
            return;
        if (got == LanSocketSet::Received::Dropped) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++counters_.dropped;
            continue;
        }
        // The source port is discarded: routes and the table key on host text only.
        datagramStep(payload, formatIpv4(address));
    }
}

void LanDiscovery::datagramStep(const std::string& payload, const std::string& source) {
    DatagramHandoff handoff;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.received;
        handoff = datagramHandoff_;
    }
    // A taken datagram is not read as a beacon. It only refreshes lastSeen of the table entries at
    // its source host, so an instrument that talks through a session is not dropped offline.
    if (handoff && handoff(source, payload)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.handedOff;
        table_.touchHost(source, now());
        return;
    }
    nlohmann::json j;
    std::int64_t number = 0;
    std::wstring name;
    // Payloads that are not JSON, or are JSON but not a beacon, are counted as ignored.
    if (!tryParseMessage(withoutTrailingNuls(payload), j) || !readBeacon(j, number, name)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.ignored;
        return;
    }
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counters_.beacons;
        // The notification below runs after the mutex is released, so the callback may call
        // devices().
        changed = table_.beacon(number, source, name, now());
    }
    if (changed)
        notifyListChanged();
}

void LanDiscovery::notifyListChanged() {
    ListChanged fn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The callback is copied under the lock and called without it, so it may re-enter this
        // object.
        fn = onListChanged_;
    }
    if (fn)
        fn();
}

}  // namespace zivra
