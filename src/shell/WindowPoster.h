#pragma once
// Worker threads: post and atomics only (post runs on any thread; detach on the user-interface
// thread).

#include <windows.h>

#include <atomic>

#include "shell/AppMessagePoster.h"

namespace zivra {

// Posts application messages to the main window. After detach (the window is going) nothing is
// posted any more; a message posted just before lands in a dead queue and is dropped by Windows.
class WindowPoster final : public AppMessagePoster {
  public:
    WindowPoster() = default;
    void post(AppMessage message, std::intptr_t wParam) override;
    // The window exists: posting starts.
    void attach(HWND hwnd) { hwnd_.store(hwnd); }
    void detach() { hwnd_.store(nullptr); }

  private:
    std::atomic<HWND> hwnd_{nullptr};
};

}  // namespace zivra
