#pragma once
// Runs on the user-interface thread only.
//
// The top bar's screenshot command: the next free name in the record folder, the capture, and
// what the user sees afterwards: the file name in the measurement bar for 3 seconds, or the
// capture's message in a warning box. The capture itself is the window side's.

#include <chrono>
#include <functional>
#include <string>

#include "shell/ShellClock.h"

namespace zivra {

class ScreenshotCommand {
  public:
    // Captures into the file at path; false with the user's message on failure.
    using Capture = std::function<bool(const std::wstring& path, std::wstring& message)>;

    struct Outlet {
        // The measurement bar's saved-file text ("" clears it).
        std::function<void(const std::wstring& text)> setSavedText;
        std::function<void(const std::wstring& message)> showWarning;
    };

    static constexpr std::chrono::seconds kShownFor{3};

    ScreenshotCommand(const ShellClock& clock, Capture capture, Outlet outlet);

    // Saves a screenshot into folder; true on success.
    bool take(const std::wstring& folder);
    // The one-second tick: clears the shown name once its time is over.
    void onTick();

    const std::wstring& shownName() const { return shown_; }
    // The part of a path after its last separator (the whole path when it has none).
    static std::wstring fileNameOf(const std::wstring& path);

  private:
    const ShellClock& clock_;
    Capture capture_;
    Outlet outlet_;
    std::wstring shown_;
    ShellClock::TimePoint expiry_{};
};

}  // namespace zivra
