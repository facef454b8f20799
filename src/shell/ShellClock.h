#pragma once
// Called on the user-interface thread.

#include <chrono>

namespace zivra {

// The monotonic clock the controllers read "now" from; tests drive a manual one.
class ShellClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ShellClock() = default;
    virtual TimePoint now() const = 0;
};

// The steady clock of the process.
const ShellClock& steadyShellClock();

}  // namespace zivra
