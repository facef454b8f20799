// Runs on the user-interface thread only.
//
// The main window's life cycle: start-up in WM_CREATE, shutdown in WM_DESTROY, and the routing
// of timers, device notifications and application messages to the controllers.
#include "shell/MainFrame.h"

#include <dbt.h>
#include <dwmapi.h>

#include "app/AppVersion.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

constexpr int kInitialWidth = 1200;  // device-independent pixels
constexpr int kInitialHeight = 800;
constexpr int kMinTrackWidth = 900;
constexpr int kMinTrackHeight = 640;
constexpr COLORREF kBackground = RGB(10, 13, 16);  // #0A0D10

// DWMWA_USE_IMMERSIVE_DARK_MODE; newer than the SDK headers of some toolchains.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Control ids of the child windows.
constexpr int kIdLeftPanel = 1002;
constexpr int kIdTopBar = 1003;
constexpr int kIdFirmwarePage = 1004;
constexpr int kIdMeasureBar = 1005;
constexpr int kIdSettingsPage = 1006;
constexpr int kIdWaveform = 2001;

std::wstring environmentVariable(const std::wstring& name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// The rendezvous servers: the per-user setting replaces the built-in ones, and the environment
// variable both (RendezvousConfig).
NetworkStack::Options networkOptions(const SettingsStore& store) {
    NetworkStack::Options options;
    const std::wstring setting = store.read(L"Settings", RendezvousConfig::kServersSettingKey);
    std::string servers = wideToUtf8(setting);
    options.rendezvousConfig = RendezvousConfig::fromEnvironment(
        setting.empty() ? std::nullopt : std::optional<std::string_view>(servers));
    return options;
}

}  // namespace

MainFrame::MainFrame(Dependencies deps)
    : settings_(deps.settings ? *deps.settings : registry_, protector_),
      network_(deps.network ? std::make_unique<LiveNetworkReach>(
                                  networkOptions(deps.settings ? *deps.settings : registry_))
                            : nullptr),
      devices_({deps.sessions ? *deps.sessions : serialSessions_,
                deps.ports ? *deps.ports : systemPortEnumerator(), steadyShellClock(), settings_,
                poster_, *this, network_.get()}) {}

MainFrame::~MainFrame() {
    // The window normally goes first (closed by the user), and WM_DESTROY has stopped
    // everything. When the object goes with its window still up, no handler runs any more, so
    // the sessions are stopped here before the members holding them go.
    shutdownComponents();
}

bool MainFrame::create() {
    const RECT initial{0, 0, kInitialWidth, kInitialHeight};
    if (!Window::create(appTitle(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, initial))
        return false;
    // The window's DPI is known only once it exists; bring the size to that DPI.
    SetWindowPos(hwnd(), nullptr, 0, 0, dpiScale(kInitialWidth), dpiScale(kInitialHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

Window::WindowClass MainFrame::windowClass() const {
    WindowClass wc;
    wc.name = L"ZivraMainFrame";
    return wc;
}

// ---- start-up -----------------------------------------------------------------------------------

bool MainFrame::onCreate(const CREATESTRUCTW&) {
    // A dark title bar to match the client area. Systems without it (older Windows, Wine) keep
    // their light one, which is harmless, so the result is not checked.
    const BOOL dark = TRUE;
    DwmSetWindowAttribute(hwnd(), kDwmUseImmersiveDarkMode, &dark, sizeof dark);

    devices_.panel.recordDir = settings_.recordDir(environmentVariable);
    poster_->attach(hwnd());
    if (!createChildren())
        return false;
    // LAN discovery and the cloud rendezvous: a failed start shows in the status line. The
    // account rows are the logged-in account's devices.
    if (network_) {
        network_->setHooks({[this](const std::wstring& text) { devices_.showNotice(text); },
                            [this](const DeviceKey& key, std::shared_ptr<SessionHandle> s) {
                                return devices_.openTab(key, std::move(s));
                            },
                            [this] { devices_.refreshDeviceList(); },
                            [this] { return pages_.account().accountDeviceIds(); }});
        network_->start(poster_);
    }
    registerDeviceNotification();

    relayout();
    setTimer(kTimerTick, kTickPeriodMs);
    devices_.refreshDeviceList();
    devices_.updateStatusLine();
    return true;
}

bool MainFrame::createChildren() {
    const RECT empty{0, 0, 0, 0};
    if (!topBar_.create(hwnd(), empty, kIdTopBar) ||
        !leftPanel_.create(hwnd(), empty, kIdLeftPanel) ||
        !waveform_.create(hwnd(), empty, kIdWaveform))
        return false;
    // Not logged in until the account client says otherwise.
    topBar_.setLoginDisplay(0, 0);
    // The firmware page and its client, the settings page and the account client; the saved
    // account logs in from here.
    if (!pages_.create(hwnd(), kIdFirmwarePage, kIdSettingsPage))
        return false;
    if (!measureBar_.create(hwnd(), empty, kIdMeasureBar))
        return false;
    // Every child carries its class name as its text.
    SetWindowTextW(waveform_.hwnd(), L"WaveformView");
    SetWindowTextW(measureBar_.hwnd(), L"MeasureBar");
    installViewCallbacks();
    return true;
}

void MainFrame::installViewCallbacks() {
    topBar_.setActionCallback([this](TopBarView::Action action) { onTopBarAction(action); });
    leftPanel_.setActionCallback([this](LeftPanel::Action action, std::int32_t argument) {
        panelActions_.apply(action, argument);
    });
    leftPanel_.setConnectCallback([this](const DeviceKey& key) { devices_.connectDevice(key); });
    WaveformCallbacks callbacks;
    callbacks.onTriggerLevelCommitted = [this](std::int32_t mv) {
        commands_.onTriggerLevelCommitted(mv);
    };
    callbacks.onTriggerPositionCommitted = [this](std::int32_t position) {
        commands_.onTriggerPositionCommitted(position);
    };
    callbacks.onCursorCards = [this](const std::vector<MeasureCard>& cards) {
        commands_.onCursorCards(cards);
    };
    callbacks.onLevelHitsChanged = [this](const std::vector<LevelLimitChannel>& hits) {
        commands_.onLevelHitsChanged(hits);
    };
    callbacks.onLevelLimitCommitted = [this](std::int32_t channel, bool upper, std::int32_t mv) {
        commands_.onLevelLimitCommitted(channel, upper, mv);
    };
    callbacks.onZeroCommitted = [this](std::int32_t tabId, std::int32_t channel,
                                       std::int32_t zero) {
        commands_.onZeroCommitted(tabId, channel, zero);
    };
    callbacks.onXyOriginCommitted = [this](std::int32_t tabId, std::int32_t index, std::int32_t x,
                                           std::int32_t y) {
        commands_.onXyOriginCommitted(tabId, index, x, y);
    };
    waveform_.setCallbacks(std::move(callbacks));
}

void MainFrame::onTopBarAction(TopBarView::Action action) {
    switch (action) {
        case TopBarView::Action::Run:
            commands_.setRunning(true);
            break;
        case TopBarView::Action::Stop:
            commands_.setRunning(false);
            break;
        case TopBarView::Action::Settings:
            pages_.openSettings();
            break;
        case TopBarView::Action::Firmware:
            pages_.openFirmware();
            break;
        case TopBarView::Action::Screenshot:
            pages_.screenshot(devices_.panel.recordDir);
            break;
    }
}

void MainFrame::registerDeviceNotification() {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    deviceNotify_ = RegisterDeviceNotificationW(hwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// ---- shutdown -----------------------------------------------------------------------------------

void MainFrame::onDestroy() {
    shutdownComponents();
    // The frame is the application: closing it ends the message loop with exit code 0.
    PostQuitMessage(0);
}

void MainFrame::shutdownComponents() {
    if (shutDown_)
        return;
    shutDown_ = true;
    if (hwnd()) {
        killTimer(kTimerTick);
        killTimer(kTimerDeviceChange);
    }
    // The firmware server client, the account client and a running firmware update
    // (cancelled, waited for at most 3 s), in this order.
    pages_.shutdown();
    if (deviceNotify_) {
        UnregisterDeviceNotification(deviceNotify_);
        deviceNotify_ = nullptr;
    }
    // Port probes, then every tab as the user's close does (each session at most 200 ms).
    devices_.shutdown();
    // The rendezvous and LAN discovery last: a LAN or cloud tab's stop sequence (the pause
    // that ends the instrument's stream) goes out through their sockets.
    if (network_)
        network_->stop();
    // Workers still finishing post into nothing from here on.
    poster_->detach();
}

// ---- messages -----------------------------------------------------------------------------------

void MainFrame::onSize(UINT, int, int) {
    devices_.rebuildDisplayList();
    relayout();
}

void MainFrame::onDpiChanged(UINT, const RECT& suggested) {
    // Sizes are computed from the DPI where they are used; taking the suggested rectangle (which
    // keeps the window's device-independent size) relays everything out through WM_SIZE.
    SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    relayout();
}

void MainFrame::onTimer(UINT_PTR id) {
    switch (id) {
        case kTimerTick:
            devices_.onTick();
            // The screenshot's name leaves the measurement bar once its time is over.
            pages_.onTick();
            break;
        case kTimerArrowRepeat:
            onArrowRepeatTimer();
            break;
        case kTimerDeviceChange:
            killTimer(kTimerDeviceChange);
            deviceChange_.onTimer();
            devices_.refreshDeviceList();
            devices_.updateStatusLine();
            break;
        default:
            break;
    }
}

bool MainFrame::onEraseBackground(HDC dc) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    const COLORREF previous = SetDCBrushColor(dc, kBackground);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, previous);
    return true;
}

LRESULT MainFrame::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= kFirstAppMessage && msg <= kLastAppMessage) {
        onAppMessage(msg, wParam);
        return 0;
    }
    switch (msg) {
        case WM_DEVICECHANGE:
            if (deviceChange_.onDeviceChange(static_cast<std::uint32_t>(wParam)))
                setTimer(kTimerDeviceChange, kDeviceChangeDelayMs);
            return TRUE;
        case WM_GETMINMAXINFO: {
            const LRESULT result = Window::onMessage(msg, wParam, lParam);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = dpiScale(kMinTrackWidth);
            info->ptMinTrackSize.y = dpiScale(kMinTrackHeight);
            return result;
        }
        default:
            return Window::onMessage(msg, wParam, lParam);
    }
}

void MainFrame::onAppMessage(UINT msg, WPARAM wParam) {
    const auto value = static_cast<std::intptr_t>(wParam);
    switch (static_cast<AppMessage>(msg)) {
        case AppMessage::SessionState:
            devices_.onSessionState(value);
            break;
        case AppMessage::SessionData:
            frames_.onSessionData(value);
            break;
        case AppMessage::LanList:
            devices_.refreshDeviceList();
            break;
        case AppMessage::RendezvousProgress:
            if (network_)
                network_->onRendezvousProgress(static_cast<int>(value));
            break;
        case AppMessage::RendezvousResult:
            if (network_)
                network_->onRendezvousResult();
            break;
        case AppMessage::FwProgress:
            pages_.onFirmwareProgress();
            break;
        case AppMessage::FwList:
            pages_.onFirmwareList();
            break;
        case AppMessage::FwDownload:
            pages_.onFirmwareDownload();
            break;
        case AppMessage::AccountReply:
            pages_.onAccountReply();
            break;
        default:
            break;
    }
}

}  // namespace zivra
