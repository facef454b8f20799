// Pure function; runs on the user-interface thread.
#include "shell/KeyDecision.h"

namespace zivra {

// The checks run in a fixed order: focus on the settings page overrides every key, F5 and Space
// work with or without a recording, and the arrow keys act only with a recording loaded.
KeyAction decideKey(const KeyPress& key, const KeyContext& context) {
    // The settings page's edit fields need every key.
    if (context.settingsPageHasFocus)
        return KeyAction::PassOn;
    if (key.virtualKey == kVkF5 && !key.repeat)
        return KeyAction::ToggleConnect;
    if (key.virtualKey == kVkSpace && !key.repeat)
        return KeyAction::ToggleRunning;
    if (!context.recordingLoaded)
        return KeyAction::PassOn;
    switch (key.virtualKey) {
        case kVkLeft:
            return key.repeat ? KeyAction::Swallow : KeyAction::ScrollBack;
        case kVkRight:
            return key.repeat ? KeyAction::Swallow : KeyAction::ScrollForward;
        // For example, a held Right arrow scrolls forward once, and each auto-repeat after that is
        // swallowed. A held Up arrow zooms in once, and its repeats pass on to the framework.
        case kVkUp:
            return key.repeat ? KeyAction::PassOn : KeyAction::ZoomIn;
        case kVkDown:
            return key.repeat ? KeyAction::PassOn : KeyAction::ZoomOut;
        default:
            return KeyAction::PassOn;
    }
}

}  // namespace zivra
