// Runs on the user-interface thread (the process's first thread).
//
// Entry point: drives the one global application object. No command line is read.

#include <windows.h>

#include "win/WinApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    zivra::WinApp* app = zivra::WinApp::current();
    if (!app)
        return 1;
    if (!app->InitInstance()) {
        // Start-up failed: release what was set up, and say so in the exit code.
        app->ExitInstance();
        return 1;
    }
    return app->Run();
}
