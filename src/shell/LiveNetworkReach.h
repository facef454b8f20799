#pragma once
// Called on the user-interface thread only, except the notifications it installs on the
// network components, which only post application messages.
//
// The main window's local network and cloud: the LAN endpoint's device list and status text,
// LAN sessions and their datagram routes, the account's devices, and the cloud attempt from
// the click on an account row through the rendezvous's progress and result to a direct or
// relayed tab. Owns the NetworkStack; the window starts it once its handlers exist.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reach/NetworkStack.h"
#include "shell/AppMessagePoster.h"
#include "shell/CloudAttempt.h"
#include "shell/NetworkReach.h"

namespace zivra {

class LiveNetworkReach final : public NetworkReach {
  public:
    // What a rendezvous result needs of the window's device controller.
    struct Hooks {
        std::function<void(const std::wstring&)> showNotice;
        std::function<std::int32_t(const DeviceKey&, std::shared_ptr<SessionHandle>)> openTab;
        std::function<void()> refreshDeviceList;
        // The device numbers of the logged-in account; none while the account is unknown.
        std::function<std::vector<std::int32_t>()> accountDevices;
    };

    explicit LiveNetworkReach(NetworkStack::Options options = {});
    ~LiveNetworkReach() override;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Starts the endpoint (a failure shows in statusText) and the rendezvous; the list changes
    // and the rendezvous's reports are posted as LanList, RendezvousProgress and
    // RendezvousResult.
    bool start(std::shared_ptr<AppMessagePoster> poster);
    // Shutdown: the rendezvous, then the endpoint.
    void stop();

    // The window's handlers of the two rendezvous messages.
    void onRendezvousProgress(int step);
    void onRendezvousResult();
    // The result taken by onRendezvousResult: a tab over the path found, or the failure.
    void handleResult(const RendezvousResult& result);
    // A login (automatic or new) resets the attempt and cancels the rendezvous.
    void resetCloud();

    const CloudAttempt& cloud() const { return cloud_; }
    NetworkStack& stack() { return *stack_; }

    // NetworkReach
    void upkeep(const TabList& tabs) override;
    std::vector<DeviceListInputs::LanDevice> lanDevices() const override;
    std::vector<std::int32_t> accountDevices() const override;
    DeviceListInputs::CloudRow cloudRow() const override;
    std::wstring statusText() const override;
    void connectCloud(const DeviceKey& key) override;
    std::shared_ptr<SessionHandle> createLanSession(const DeviceKey& key,
                                                    const std::wstring& host) override;
    void tabOpened(const DeviceTab& tab) override;
    void tabClosing(const DeviceTab& tab) override;

  private:
    // A LAN session made here waits for its tab to get its route.
    struct PendingLan {
        std::weak_ptr<DeviceSession> session;
        std::weak_ptr<LanTransport> transport;
    };

    std::shared_ptr<SessionHandle> createLan(const DeviceKey& key, const std::wstring& host,
                                             std::uint16_t port);
    void notice(const std::wstring& text);

    std::unique_ptr<NetworkStack> stack_;
    Hooks hooks_;
    CloudAttempt cloud_;
    std::vector<PendingLan> pendingLan_;
};

}  // namespace zivra
