// Runs on the user-interface thread only.
#include "app/ZivraApp.h"

#include <memory>

#include "shell/MainFrame.h"

namespace zivra {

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
