#pragma once
// Runs on the user-interface thread only.

#include <windows.h>

#include <memory>
#include <string>

#include "display/MeasureBar.h"
#include "display/WaveformView.h"
#include "shell/DeviceChangeDebounce.h"
#include "shell/DeviceController.h"
#include "shell/DpapiSecretProtector.h"
#include "shell/FramePainter.h"
#include "shell/FramePointer.h"
#include "shell/FrameRouter.h"
#include "shell/LeftPanelActions.h"
#include "shell/LiveNetworkReach.h"
#include "shell/MainLayout.h"
#include "shell/OverlayPages.h"
#include "shell/ProfileSettings.h"
#include "shell/RegistrySettingsStore.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellView.h"
#include "shell/SystemSessionFactory.h"
#include "shell/TabCommands.h"
#include "shell/TabStripLayout.h"
#include "shell/WindowPoster.h"
#include "ui/LeftPanel.h"
#include "ui/TopBarView.h"
#include "win/Window.h"

namespace zivra {

// The program's only top-level window and the controller of the whole system. It stays thin:
// the decisions are the portable controllers' (DeviceController, TabCommands, FrameRouter,
// StatusLine, MainLayout, FramePointer); this class creates the child windows, forwards window
// messages, timers and application messages to the controllers, and shows what they computed.
// Files by responsibility: MainFrame.cpp (life cycle, messages, timers), MainFrameInput.cpp
// (mouse and keyboard), MainFrameViews.cpp (the views and painting).
class MainFrame : public Window, private ShellView {
  public:
    // Where the controllers get their collaborators; empty members mean the program's own.
    struct Dependencies {
        SettingsStore* settings = nullptr;  // the registry under Software\Zivra\Zivra
        const PortEnumerator* ports = nullptr;
        SessionFactory* sessions = nullptr;
        // The local network and the cloud (LAN discovery on UDP 1258, 6992 and 1263, the
        // rendezvous): Zivra.exe turns it on; in-process tests leave it off.
        bool network = false;
    };

    MainFrame() : MainFrame(Dependencies{}) {}
    explicit MainFrame(Dependencies deps);
    // Stops every session when the window is still up at this point (see onDestroy).
    ~MainFrame() override;

    // Creates the window, not yet shown: "Zivra " and the version as title, overlapped and
    // clipping its children, 1200 x 800 device-independent pixels at 0,0.
    bool create();

    bool PreTranslateMessage(MSG& msg) override;

    DeviceController& devices() { return devices_; }
    // The local network and cloud; null when the window runs without them.
    LiveNetworkReach* network() { return network_.get(); }
    const DeviceController& devices() const { return devices_; }

  protected:
    WindowClass windowClass() const override;
    bool onCreate(const CREATESTRUCTW& cs) override;
    void onDestroy() override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    void onSize(UINT type, int width, int height) override;
    void onDpiChanged(UINT dpi, const RECT& suggested) override;
    void onTimer(UINT_PTR id) override;
    bool onMouseDown(const MouseEvent& e) override;
    bool onMouseUp(const MouseEvent& e) override;
    bool onMouseMove(const MouseEvent& e) override;
    bool onMouseWheel(const MouseEvent& e) override;
    void onMouseLeave() override;
    bool onSetCursor(UINT hitTest, const MouseEvent& e) override;
    bool onEraseBackground(HDC dc) override;
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    // Start-up and shutdown steps.
    bool createChildren();
    void registerDeviceNotification();
    void shutdownComponents();
    void onAppMessage(UINT msg, WPARAM wParam);

    // ShellView: what the controllers ask of the window side (MainFrameViews.cpp).
    void setSources(const std::vector<ViewSourceRef>& sources,
                    const std::vector<DisplayChannel>& displayList) override;
    void setCurrentSource(std::int32_t id) override;
    void setTriggerLevel(std::int32_t millivolts) override;
    void setTriggerPosition(std::int32_t position) override;
    void setTriggerChannel(std::int32_t channel) override;
    void setCursor(std::int32_t mode, std::int32_t channel) override;
    void setLevelLimits(const std::vector<LevelLimitChannel>& limits) override;
    void repaintWaveform() override;
    void relayout() override;
    void statusChanged(bool statusLine, bool diagnostics) override;
    void tabStripChanged() override;
    void leftPanelChanged() override;
    void topBarDeviceState(bool ready, bool running) override;
    void showMeasureCards(const MeasureCardList& cards) override;
    void showRecording(bool recording, std::int64_t points) override;
    void showPlaybackPosition(const std::wstring& text) override;

    void invalidatePart(const PixelRect& rect);
    void placeChild(Window& child, const PixelRect& rect, bool visible);
    void toggleDiagnostics();
    void installViewCallbacks();
    void onTopBarAction(TopBarView::Action action);
    // Arrow keys and their repeat timer while a recording is loaded (MainFrameInput.cpp).
    bool onPlaybackKey(PlaybackNavigator::Key key);
    void onArrowRepeatTimer();
    void applyPlaybackResult(const PlaybackNavigator::Result& result);

    // Collaborators (declared before the controllers that use them).
    RegistrySettingsStore registry_;
    DpapiSecretProtector protector_;
    SystemSessionFactory serialSessions_;
    ProfileSettings settings_;
    std::shared_ptr<WindowPoster> poster_ = std::make_shared<WindowPoster>();
    std::unique_ptr<LiveNetworkReach> network_;  // null: nothing on the network

    // Controllers.
    DeviceController devices_;
    TabCommands commands_{devices_};
    FrameRouter frames_{devices_};
    FramePointer pointer_;
    DeviceChangeDebounce deviceChange_;
    ShellDialogs dialogs_{[this] { return hwnd(); }, [this] { killTimer(kTimerArrowRepeat); }};
    LeftPanelActions panelActions_{devices_, dialogs_};

    // Window state.
    MainLayout layout_;
    TabStripLayout strip_;
    FramePainter painter_;
    bool diagnosticsShown_ = false;
    HDEVNOTIFY deviceNotify_ = nullptr;
    bool shutDown_ = false;

    // Child windows, declared last so that they go before everything their messages reach.
    TopBarView topBar_;
    LeftPanel leftPanel_;
    WaveformView waveform_;
    MeasureBar measureBar_;
    // The firmware and settings pages with their clients; after the views it writes to.
    OverlayPages pages_{{devices_, poster_, topBar_, measureBar_, [this] {
                             if (network_)
                                 network_->resetCloud();
                         }}};
};

}  // namespace zivra
