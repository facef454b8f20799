// Runs on the user-interface thread only.
#include "app/ZivraApp.h"

#include <memory>
#include <string>
#include <vector>

#include "common/KeySettings.h"
#include "common/TextConv.h"
#include "shell/MainFrame.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {
namespace {

// The application keys are per-user settings of the same store as the window's (KeySettings);
// a malformed one is not used, and the user hears which before the window comes up.
void useKeySettings() {
    KeySettings::useStore([](const char* section, const char* name) {
        const RegistrySettingsStore store;
        return wideToUtf8(store.read(utf8ToWide(section), utf8ToWide(name)));
    });
    const std::vector<std::string> errors = KeySettings::process().errors();
    if (errors.empty())
        return;
    std::string text = "These settings are not used; the built-in values hold instead:\n";
    for (const std::string& error : errors)
        text += "\n" + error + ".";
    MessageBoxW(nullptr, utf8ToWide(text).c_str(), L"Zivra", MB_OK | MB_ICONWARNING);
}

}  // namespace

// The process's one application object, found by the entry point through WinApp::current().
CZivraApp theApp;

CZivraApp::~CZivraApp() = default;

bool CZivraApp::InitInstance() {
    // Before any window exists, so that every window is created per-monitor aware. The manifest
    // declares the same; then this call fails with ERROR_ACCESS_DENIED, which changes nothing.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    if (!WinApp::InitInstance())
        return false;

    // The per-user settings are the registry under Software\Zivra\Zivra (the company key and
    // the program's name), which the main window opens as its settings store.
    useKeySettings();

    MainFrame::Dependencies deps;
    deps.network = true;
    auto frame = std::make_unique<MainFrame>(deps);
    if (!frame->create())
        return false;
    frame->CenterWindow();

    m_pMainWnd = std::move(frame);
    ShowWindow(m_pMainWnd->hwnd(), SW_SHOW);
    UpdateWindow(m_pMainWnd->hwnd());
    return true;
}

}  // namespace zivra
