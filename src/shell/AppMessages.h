#pragma once
// Constants only; used on every thread.
//
// The application messages that worker threads post to the main window, and the main window's
// timer ids. The numbers are fixed: WM_APP (0x8000) plus 1 to 9. Portable code names them
// through this enumeration; the window turns them into Win32 message numbers unchanged.

#include <cstdint>

namespace zivra {

inline constexpr std::uint32_t kAppMessageBase = 0x8000;  // WM_APP

enum class AppMessage : std::uint32_t {
    SessionState = kAppMessageBase + 1,        // wParam: tab id, -1 for a port probe
    SessionData = kAppMessageBase + 2,         // wParam: tab id
    LanList = kAppMessageBase + 3,             // wParam: 0
    FwProgress = kAppMessageBase + 4,          // wParam: 0
    FwList = kAppMessageBase + 5,              // wParam: 0
    FwDownload = kAppMessageBase + 6,          // wParam: 0
    AccountReply = kAppMessageBase + 7,        // wParam: 0
    RendezvousResult = kAppMessageBase + 8,    // wParam: 0
    RendezvousProgress = kAppMessageBase + 9,  // wParam: step, countdown or 0
};

inline constexpr std::uint32_t kFirstAppMessage = kAppMessageBase + 1;
inline constexpr std::uint32_t kLastAppMessage = kAppMessageBase + 9;

// wParam of a SessionState message posted by a port probe's session.
inline constexpr std::intptr_t kProbeTabId = -1;

// Timers of the main window.
inline constexpr std::uintptr_t kTimerTick = 2;          // 1000 ms, periodic
inline constexpr std::uintptr_t kTimerArrowRepeat = 3;   // 350 ms, then 30 ms
inline constexpr std::uintptr_t kTimerDeviceChange = 4;  // 200 ms, one shot

inline constexpr std::uint32_t kTickPeriodMs = 1000;
inline constexpr std::uint32_t kDeviceChangeDelayMs = 200;

}  // namespace zivra
