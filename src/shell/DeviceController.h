#pragma once
// Runs on the user-interface thread only.
//
// Which devices exist for the user, how each is reached and which are open: the device tabs,
// the port probes, the device list, connecting from a row, opening, selecting, merging and
// closing tabs, USB recovery, the status line's notice. The window forwards its messages here
// and shows what this computed through ShellView.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/PlaybackNavigator.h"
#include "engine/DisplayChannel.h"
#include "engine/VirtualChannelSet.h"
#include "shell/AppMessagePoster.h"
#include "shell/DeviceListEntry.h"
#include "shell/MeasureBarFeed.h"
#include "shell/NetworkReach.h"
#include "shell/PanelSelections.h"
#include "shell/PortEnumerator.h"
#include "shell/PortProbeSet.h"
#include "shell/ProfileSettings.h"
#include "shell/SessionFactory.h"
#include "shell/ShellClock.h"
#include "shell/ShellView.h"
#include "shell/StatusLine.h"
#include "shell/TabList.h"
#include "shell/VirtualSetSource.h"

namespace zivra {

class DeviceController {
  public:
    struct Collaborators {
        SessionFactory& sessions;
        const PortEnumerator& ports;
        const ShellClock& clock;
        ProfileSettings& settings;
        std::shared_ptr<AppMessagePoster> poster;
        ShellView& view;
        NetworkReach* reach = nullptr;  // nothing on the network when null
    };

    static constexpr std::uint32_t kStopWaitMs = 200;
    static constexpr std::chrono::milliseconds kProbeRefreshInterval{250};
    static constexpr std::chrono::milliseconds kRecoveryInterval{2000};

    explicit DeviceController(Collaborators c);
    DeviceController(const DeviceController&) = delete;
    DeviceController& operator=(const DeviceController&) = delete;

    // Overlay pages (the firmware page blocks connecting).
    bool firmwarePageShown = false;
    bool settingsPageShown = false;

    TabList& tabs() { return tabs_; }
    const TabList& tabs() const { return tabs_; }
    const PortProbeSet& probes() const { return probes_; }
    const std::vector<DeviceListEntry>& deviceList() const { return deviceList_; }
    const std::vector<DisplayChannel>& displayList() const { return displayList_; }
    const StatusLine& status() const { return status_; }
    // The channels of no device: a loaded recording, synthesized and XY channels.
    VirtualChannelSet& virtualSet() { return virtualSet_; }
    const VirtualChannelSet& virtualSet() const { return virtualSet_; }
    bool virtualSetEmpty() const { return virtualSet_.entryCount() == 0; }
    // A channel of a device tab, for the virtual set's inputs; false when it is gone.
    bool resolveChannel(const SynthSource& source, ChannelModel* out) const;
    bool tabsExist() const { return !tabs_.empty() || !virtualSetEmpty(); }
    // The virtual set is the current source: it has entries and no device tab is current.
    bool virtualCurrent() const { return !virtualSetEmpty() && tabs_.currentId() <= 0; }
    // Browsing the loaded recording with the arrow keys.
    PlaybackNavigator& playback() { return playback_; }
    // The recording's window moved, or a recording came or went: the XY channels it feeds,
    // the picture, the measurement bar's position text and cards follow.
    void playbackMoved();

    // The left panel's choices that belong to no tab (the record folder among them).
    PanelSelections panel;
    // Recording a tab's record channel; each shows its notice.
    void startRecording(DeviceTab& tab);
    void stopRecording(DeviceTab& tab);

    // Flows.
    void refreshDeviceList();
    void connectDevice(const DeviceKey& key);
    void toggleConnect();
    std::int32_t openTab(const DeviceKey& key, std::shared_ptr<SessionHandle> session);
    void selectTab(std::int32_t id);
    void closeTab(std::int32_t id);
    // The virtual tab was clicked.
    void selectVirtualTab();

    // Application messages and the one-second tick.
    void onSessionState(std::intptr_t tabId);
    void onTick();

    // Shared steps.
    void rebuildDisplayList();
    void refreshLeftPanel();
    void updateStatusLine();
    void showNotice(const std::wstring& text);
    std::wstring tabTitle(const DeviceTab& tab) const;
    // Zero position of a tab's channel in the display list; 200 when it is not listed.
    std::int32_t displayZero(std::int32_t tabId, std::int32_t channel) const;

    // Level limits of a tab: what they need of its channels, sending, and the view's list.
    std::vector<LimitChannelInfo> limitInfos(const DeviceTab& tab) const;
    LevelLimitControl::Send limitSender(DeviceTab& tab);
    void limitsToView(const DeviceTab& tab);

    // The measurement bar: cards rebuilt from the current state and handed to the view.
    void refreshMeasureBar();
    MeasureBarFeed& measureBar() { return measureBar_; }
    ProfileSettings& settings() { return c_.settings; }
    ShellView& view() { return c_.view; }
    ShellClock::TimePoint now() const { return c_.clock.now(); }

    // Shutdown: probes first, then every tab as the user's close does. Nothing is probed or
    // listed afterwards. Returns once the sessions' stop sequences have let go of their links,
    // or after linkWait at the most, so that no link is still closing while the process ends.
    void shutdown(std::chrono::milliseconds linkWait = kShutdownLinkWait);
    static constexpr std::chrono::milliseconds kShutdownLinkWait{700};
    bool shutDown() const { return shuttingDown_; }

  private:
    bool mergeTab(DeviceTab& tab);
    void recoverUsbTabs(const std::vector<UsbPortInfo>& ports);
    void persistNames();
    static void stopSession(SessionHandle& session);

    Collaborators c_;
    NetworkReach noNetwork_;
    NetworkReach& reach_;
    TabList tabs_;
    PortProbeSet probes_;
    StatusLine status_;
    MeasureBarFeed measureBar_;
    VirtualChannelSet virtualSet_;
    VirtualSetSource virtualSource_{virtualSet_};
    PlaybackNavigator playback_;
    std::vector<DeviceListEntry> deviceList_;
    std::vector<DisplayChannel> displayList_;
    std::map<std::int32_t, ShellClock::TimePoint> nextRecovery_;
    ShellClock::TimePoint lastProbeRefresh_{};
    bool probeRefreshed_ = false;
    bool shuttingDown_ = false;
};

}  // namespace zivra
