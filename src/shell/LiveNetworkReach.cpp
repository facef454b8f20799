// Called on the user-interface thread only; see LiveNetworkReach.h.
#include "shell/LiveNetworkReach.h"

#include <algorithm>

#include "common/TextConv.h"
#include "link/LanTransport.h"
#include "link/RelayTransport.h"
#include "shell/DeviceKeyParts.h"
#include "shell/DeviceTab.h"
#include "shell/LiveSession.h"
#include "shell/TabList.h"
#include "shell/WorkerCallbacks.h"

namespace zivra {

// The reach owns its NetworkStack alone, through a unique_ptr.
LiveNetworkReach::LiveNetworkReach(NetworkStack::Options options)
    : stack_(std::make_unique<NetworkStack>(std::move(options))) {}

// The stack is stopped in the destructor body, which runs before any member is destroyed.
LiveNetworkReach::~LiveNetworkReach() {
    stop();
}

// The three callbacks share one poster. The result of stack_->start is returned unchanged.
bool LiveNetworkReach::start(std::shared_ptr<AppMessagePoster> poster) {
    // These run on the network's worker threads: made in WorkerCallbacks, they only post.
    stack_->discovery().setOnListChanged(lanListCallback(poster));
    return stack_->start(rendezvousResultCallback(poster), rendezvousProgressCallback(poster));
}

void LiveNetworkReach::stop() {
    stack_->stop();
}

void LiveNetworkReach::notice(const std::wstring& text) {
    if (hooks_.showNotice)
        hooks_.showNotice(text);
}

void LiveNetworkReach::upkeep(const TabList& tabs) {
    cloud_.upkeep(tabs);
}

// One row per discovered device, copying its key, name and online flag.
std::vector<DeviceListInputs::LanDevice> LiveNetworkReach::lanDevices() const {
    std::vector<DeviceListInputs::LanDevice> out;
    for (const auto& d : stack_->discovery().devices())
        out.push_back({d.key, d.name, d.online});
    return out;
}

// Returns an empty list when no account hook is set.
std::vector<std::int32_t> LiveNetworkReach::accountDevices() const {
    return hooks_.accountDevices ? hooks_.accountDevices() : std::vector<std::int32_t>{};
}

DeviceListInputs::CloudRow LiveNetworkReach::cloudRow() const {
    return cloud_.row();
}

std::wstring LiveNetworkReach::statusText() const {
    return stack_->discovery().statusText();
}

// Cloud state is started with the key's device number before the request is made, and the request
// reads that number back from cloud_.
void LiveNetworkReach::connectCloud(const DeviceKey& key) {
    cloud_.start(keyDeviceNumber(key));
    stack_->requestCloud(cloud_.deviceNumber());
    notice(L"正在设备直连…");
}

// Local cloud state is reset first, then any rendezvous in progress is cancelled.
void LiveNetworkReach::resetCloud() {
    cloud_.reset();
    stack_->rendezvous().cancel();
}

std::shared_ptr<SessionHandle> LiveNetworkReach::createLanSession(const DeviceKey& key,
                                                                  const std::wstring& host) {
    return createLan(key, host, NetworkSessionFactory::kInstrumentPort);
}

// pendingLan_ keeps only weak references to each new session and transport; the LiveSession holds
// the owning ones. Expired entries are pruned on each creation, so the list stays bounded by the
// sessions still alive.
std::shared_ptr<SessionHandle> LiveNetworkReach::createLan(const DeviceKey& key,
                                                           const std::wstring& host,
                                                           std::uint16_t port) {
    auto made = NetworkSessionFactory::createLan(key, host, port, stack_->sender());
    std::erase_if(pendingLan_, [](const PendingLan& p) { return p.session.expired(); });
    pendingLan_.push_back({made.session, made.transport});
    return std::make_shared<LiveSession>(std::move(made.session), std::move(made.transport));
}

// Only Wi-Fi tabs with a host and a device session get a route. The first pending entry whose
// session matches adds a LAN route keyed by the host in UTF-8, and the search stops there even if
// that transport has expired.
void LiveNetworkReach::tabOpened(const DeviceTab& tab) {
    if (tab.key.kind != kKindWifi || !tab.session)
        return;
    const std::wstring host = keyHost(tab.key);
    const auto session = tab.session->deviceSession();
    if (host.empty() || !session)
        return;
    for (const auto& p : pendingLan_) {
        if (p.session.lock() != session)
            continue;
        if (const auto transport = p.transport.lock())
            stack_->router().addLanRoute(wideToUtf8(host), session, transport);
        return;
    }
}

// Every route tied to the tab's device session is removed, found by the session's raw pointer.
void LiveNetworkReach::tabClosing(const DeviceTab& tab) {
    if (!tab.session)
        return;
    if (const auto session = tab.session->deviceSession())
        stack_->router().removeRoutes(session.get());
}

void LiveNetworkReach::onRendezvousProgress(int step) {
    notice(cloud_.progress(step));
}

// When there is no result to take, nothing happens.
void LiveNetworkReach::onRendezvousResult() {
    RendezvousResult r;
    if (stack_->rendezvous().takeResult(r))
        handleResult(r);
}

// A direct result goes through createLan with the reported port, so it is tracked in pendingLan_
// for routing once the tab opens. A relay result uses openRelay and is not tracked there. Any
// other mode counts as failure, and its error text is shown. The device list is refreshed in every
// case.
void LiveNetworkReach::handleResult(const RendezvousResult& r) {
    const std::wstring host = utf8ToWide(r.host);
    const DeviceKey key = wifiKey(r.deviceNumber, host);
    if (r.mode == RendezvousResult::Direct) {
        cloud_.directFound(host);
        auto session = createLan(key, host, r.port);
        if (hooks_.openTab)
            hooks_.openTab(key, std::move(session));
        notice(L"已连接（设备直连）");
    } else if (r.mode == RendezvousResult::Relay) {
        cloud_.relayChosen(host);
        auto made = stack_->openRelay(key, r);
        auto session = std::make_shared<LiveSession>(made.session, made.transport);
        if (hooks_.openTab)
            hooks_.openTab(key, std::move(session));
        notice(L"服务中转");
    } else {
        cloud_.failed(r.error);
        notice(r.error);
    }
    if (hooks_.refreshDeviceList)
        hooks_.refreshDeviceList();
}

}  // namespace zivra
