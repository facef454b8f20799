#pragma once
// Called on any thread (worker threads included); implementations must be thread-safe and must
// never block or touch a window other than by posting to it.

#include <cstdint>

#include "shell/AppMessages.h"

namespace zivra {

// Posts one application message to the main window's queue. Never sends: the window handles it
// later on its own thread. Posting to a window that is gone does nothing.
class AppMessagePoster {
  public:
    virtual ~AppMessagePoster() = default;
    virtual void post(AppMessage message, std::intptr_t wParam) = 0;
};

}  // namespace zivra
