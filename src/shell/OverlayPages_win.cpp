// Runs on the user-interface thread only.
#include "shell/OverlayPages.h"

#include "capture/Screenshot_win.h"
#include "common/BuiltinConfig.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

constexpr wchar_t kBoxTitle[] = L"Zivra";

std::wstring serviceAddress() {
    return utf8ToWide(builtin::kServiceWebAddress);
}

// ZIVRA_ACCOUNT_SERVERS, else the user's setting, else the built-in candidates.
AccountClient::Config accountConfig(const ProfileSettings& settings) {
    return AccountClient::Config::fromEnvironment(wideToUtf8(settings.accountServers()));
}

}  // namespace

// Members are built in declaration order. Each page controller gets a callback that closes the
// other page. The screenshot command captures main_, which stays null until create.
OverlayPages::OverlayPages(Collaborators c)
    : c_(std::move(c)),
      flasher_(c_.poster),
      accountClient_(accountConfig(c_.devices.settings())),
      firmware_({c_.devices, firmwareServer_, flasher_, *this, [this] { account_.closePage(); }}),
      account_({accountService_, c_.devices, *this,
                [this] {
                    if (firmware_.isOpen())
                        firmware_.close();
                },
                c_.resetCloud}),
      screenshot_(steadyShellClock(),
                  [this](const std::wstring& path, std::wstring& message) {
                      return captureWindowPng(main_, path, message);
                  },
                  {[this](const std::wstring& text) {
                       // The measure bar is refreshed after the text is set, so the saved text
                       // shows up in the rebuilt cards.
                       c_.measureBar.setSavedText(text);
                       c_.devices.refreshMeasureBar();
                   },
                   [this](const std::wstring& message) { warn(message); }}),
      settingsWindow_(serviceAddress()) {}

OverlayPages::~OverlayPages() {
    // shutdown is guarded by shutDown_, so running it again here after an earlier explicit call
    // does nothing.
    shutdown();
}

bool OverlayPages::create(HWND mainWindow, int firmwareId, int settingsId) {
    main_ = mainWindow;
    // The windows start with no size; MainFrame::relayout places them later.
    const RECT empty{0, 0, 0, 0};
    // If the firmware window fails, false is returned before the settings window or either client
    // starts.
    if (!firmwareWindow_.create(mainWindow, empty, firmwareId))
        return false;
    firmwareWindow_.setActionCallback(
        [this](FwPanelAction action, std::int32_t value) { firmware_.onAction(action, value); });
    // Worker thread: post and nothing else.
    firmwareClient_.start(
        [poster = c_.poster](std::uint32_t message) {
            poster->post(static_cast<AppMessage>(message), 0);
        },
        static_cast<std::uint32_t>(AppMessage::FwList),
        static_cast<std::uint32_t>(AppMessage::FwDownload));

    if (!settingsWindow_.create(mainWindow, empty, settingsId))
        return false;
    settingsWindow_.setActionCallback([this](SettingsAction action) {
        account_.onAction(action);
        focusAfterPages();
    });
    // Worker thread: post and nothing else.
    accountClient_.start([poster = c_.poster] { poster->post(AppMessage::AccountReply, 0); });
    // Runs last, once the settings window exists and the account client has been started.
    account_.startUp();
    return true;
}

void OverlayPages::openFirmware() {
    firmware_.open();
    focusAfterPages();
}

void OverlayPages::openSettings() {
    // Read before openPage so that focus moves into the page only when it newly appears; reopening
    // a shown page leaves focus alone.
    const bool wasShown = account_.pageShown();
    account_.openPage();
    // Typing goes straight into the account field (the page passes its focus on).
    if (!wasShown && settingsWindow_.hwnd())
        SetFocus(settingsWindow_.hwnd());
}

void OverlayPages::focusAfterPages() {
    const HWND page = settingsWindow_.hwnd();
    const HWND focus = GetFocus();
    // Focus moves back to the main window only when the settings page is hidden while holding
    // focus on itself or one of its children.
    if (!account_.pageShown() && page && focus && (focus == page || IsChild(page, focus)))
        SetFocus(main_);
}

void OverlayPages::shutdown() {
    // Makes shutdown idempotent, since both the owner and the destructor call it.
    if (shutDown_)
        return;
    shutDown_ = true;
    // Both network clients are stopped before the firmware controller shuts down its flash run.
    firmwareClient_.stop();
    accountClient_.stop();
    firmware_.shutdown();
}

void OverlayPages::showFirmwareModel(const FwPanelModel& model) {
    firmwareWindow_.setModel(model);
}

bool OverlayPages::confirmFirmware(const std::wstring& question) {
    // Modal; returns true only when the user answers Yes.
    return MessageBoxW(main_, question.c_str(), kBoxTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void OverlayPages::setCredentials(const std::wstring& account, const std::wstring& password) {
    settingsWindow_.setCredentials(account, password);
}

void OverlayPages::setLoginState(LoginState state, int deviceCount, int retrySeconds) {
    settingsWindow_.setLoginState(state, deviceCount, retrySeconds);
}

void OverlayPages::setTopBarLogin(int display, int deviceCount) {
    c_.topBar.setLoginDisplay(display, deviceCount);
}

void OverlayPages::warn(const std::wstring& message) {
    MessageBoxW(main_, message.c_str(), kBoxTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace zivra
