#pragma once
// Used on the user-interface thread only.
//
// The texts of the status line and the diagnostics strip, and the one StatusNotice: a message
// of the controller shown for 10 seconds, through which every user-facing error of the shell is
// reported. Recomposed on every one-second tick and after every change that shows in them; the
// window repaints a line only when its text changed.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/SessionHandle.h"

namespace zivra {

class StatusLine {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kNoticeDuration{10};

    struct NetworkTab {
        const SessionHandle* session = nullptr;
        std::wstring host;
    };
    // What the texts are made of, gathered by the controller at one moment.
    struct Inputs {
        // The current device tab's session, when a current device tab has one.
        const SessionHandle* current = nullptr;
        bool running = false;                      // the current tab's running flag
        std::int32_t framesLastSecond = 0;         // of the current tab
        std::vector<const SessionHandle*> probes;  // port probes with a session, table order
        std::vector<NetworkTab> networkTabs;       // "wifi" tabs with a session, tab order
        std::wstring lanStatus;                    // the LAN listener's own status text
    };
    struct Changes {
        bool status = false;
        bool diagnostics = false;
    };

    // Replaces the notice; it is shown until now + 10 s.
    void setNotice(std::wstring text, TimePoint now);
    void clearNotice() { notice_.clear(); }
    // Drops a notice whose deadline has passed, then recomposes both texts.
    Changes update(const Inputs& in, TimePoint now);

    const std::wstring& statusText() const { return status_; }
    const std::wstring& diagnosticsText() const { return diagnostics_; }
    const std::wstring& notice() const { return notice_; }
    TimePoint noticeDeadline() const { return deadline_; }

    static std::wstring composeStatus(const Inputs& in, const std::wstring& notice);
    static std::wstring composeDiagnostics(const Inputs& in);

  private:
    std::wstring status_;
    std::wstring diagnostics_;
    std::wstring notice_;
    TimePoint deadline_{};
};

}  // namespace zivra
