// Runs on the user-interface thread only.
#include "win/WinApp.h"

namespace zivra {
namespace {

WinApp* g_app = nullptr;

}  // namespace

WinApp::WinApp() {
    // A second application object would silently take over the first one's role.
    if (g_app)
        FatalAppExitW(0, L"More than one application object");
    g_app = this;
}

WinApp::~WinApp() {
    if (g_app == this)
        g_app = nullptr;
}

WinApp* WinApp::current() {
    return g_app;
}

bool WinApp::InitInstance() {
    return true;
}

int WinApp::Run() {
    MSG msg{};
    for (;;) {
        // GetMessageW returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage,
        // and -1 when it fails, so both are tested before any message is dispatched.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            m_exitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            m_exitCode = 1;
            break;
        }
        if (!PreTranslateMessage(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

bool WinApp::PreTranslateMessage(MSG& msg) {
    // The main window is asked only while it has a handle; once its window is gone, every message
    // goes straight to translation and dispatch.
    return m_pMainWnd && m_pMainWnd->hwnd() && m_pMainWnd->PreTranslateMessage(msg);
}

int WinApp::ExitInstance() {
    if (m_pMainWnd) {
        // Destroying the window before reset lets onDestroy run while the object is whole, instead
        // of the destructor detaching it first.
        m_pMainWnd->destroy();
        m_pMainWnd.reset();
    }
    return m_exitCode;
}

}  // namespace zivra
