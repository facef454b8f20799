#pragma once
// Pure function; called on the user-interface thread.
//
// What the main window does with a key press before the framework sees it.

#include <cstdint>

namespace zivra {

enum class KeyAction {
    PassOn,         // to the framework unchanged
    ToggleConnect,  // F5
    ToggleRunning,  // Space
    ScrollBack,     // Left, first press, with a recording loaded
    ScrollForward,  // Right, first press
    ZoomIn,         // Up, first press
    ZoomOut,        // Down, first press
    Swallow,        // an auto-repeat of Left or Right while a recording is loaded
};

struct KeyPress {
    std::uint32_t virtualKey = 0;
    bool repeat = false;  // bit 30 of lParam: the key was already down
};

struct KeyContext {
    // The settings page is shown and the keyboard focus is on it or one of its children.
    bool settingsPageHasFocus = false;
    bool recordingLoaded = false;
};

// Virtual-key codes (the Win32 values).
inline constexpr std::uint32_t kVkSpace = 0x20;
inline constexpr std::uint32_t kVkLeft = 0x25;
inline constexpr std::uint32_t kVkUp = 0x26;
inline constexpr std::uint32_t kVkRight = 0x27;
inline constexpr std::uint32_t kVkDown = 0x28;
inline constexpr std::uint32_t kVkF5 = 0x74;

KeyAction decideKey(const KeyPress& key, const KeyContext& context);

}  // namespace zivra
