#pragma once
// Runs on the user-interface thread only.
//
// Our own application framework, kept as small as this program needs. The program is a single
// window driven by one message loop on one thread; what it asks of a framework is an
// application object with start-up and exit hooks, that loop with a pre-translation hook for
// keyboard handling, and a window base class (Window.h) that routes messages to virtual
// handlers. There are no message maps, document/view, command routing, idle processing or GDI
// wrappers: messages reach virtual functions, and drawing uses Win32 and the drawing layer
// directly. Names follow the familiar Win32 application-object vocabulary (InitInstance, Run,
// ExitInstance, PreTranslateMessage) so the start-up code reads as usual.
//
// The process has exactly one WinApp-derived object, a global; constructing it registers it as
// WinApp::current(), which the entry point (WinMain.cpp) drives.

#include <windows.h>

#include <memory>

#include "win/Window.h"

namespace zivra {

class WinApp {
  public:
    WinApp();
    WinApp(const WinApp&) = delete;
    WinApp& operator=(const WinApp&) = delete;
    virtual ~WinApp();

    // The one application object of the process, or nullptr before it is constructed.
    static WinApp* current();

    // Sets up the application and its main window. False ends the process.
    virtual bool InitInstance();
    // The message loop; returns ExitInstance()'s result once WM_QUIT arrives.
    virtual int Run();
    // Lets the main window see every message before it is dispatched; true when handled.
    virtual bool PreTranslateMessage(MSG& msg);
    // Destroys the main window if it still exists and returns the process exit code: the
    // WM_QUIT code after a normal run, 1 when the message loop failed.
    virtual int ExitInstance();

    Window* mainWindow() const { return m_pMainWnd.get(); }

  protected:
    // The main window. Owned here so that it outlives its HWND until the loop has ended.
    std::unique_ptr<Window> m_pMainWnd;

  private:
    int m_exitCode = 0;
};

}  // namespace zivra
