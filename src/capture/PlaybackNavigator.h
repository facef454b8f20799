#pragma once
// Browsing a loaded recording with the arrow keys: Left/Right move the window (and keep moving
// while held, through the window's repeat timer), Up/Down zoom in and out around the window's
// centre. The window feeds key presses and timer ticks in as plain values and does what the
// result says with its timer; the model owns no timer and no window. User-interface thread.

#include <cstdint>

#include "capture/PlaybackFile.h"

namespace zivra {

class PlaybackNavigator {
  public:
    enum class Key { Left, Right, Up, Down };

    // What the window does with its repeat timer after a key press or a tick.
    enum class Timer {
        Keep,   // leave it as it is
        Start,  // (re)start it with kFirstDelayMs
        Fast,   // switch it to kRepeatMs
        Stop,   // kill it
    };

    struct Result {
        bool handled = false;  // the key is taken (else it goes on to normal dispatch)
        bool changed = false;  // the window moved or zoomed: rebuild what depends on it
        Timer timer = Timer::Keep;
    };

    static constexpr int kFirstDelayMs = 350;
    static constexpr int kRepeatMs = 30;
    static constexpr std::int32_t kMinZoomWidth = 50;

    // A key press; file is null when nothing is loaded (then nothing is handled).
    Result keyDown(PlaybackFile* file, Key key, bool autoRepeat);

    // A tick of the repeat timer; keyHeld tells whether the remembered key is still down.
    Result timerTick(PlaybackFile* file, bool keyHeld);

    // Forgets any repetition (the window kills its timer): on load, unload and close.
    void stop();

    // -1 left, +1 right, 0 when no repetition runs.
    int direction() const { return direction_; }

    // Moves the window by delta samples within the file; true when the offset changed.
    static bool move(PlaybackFile& file, std::int64_t delta);
    // Halves (in) or doubles the window width around its centre.
    static void zoom(PlaybackFile& file, bool in);
    // Steps of one press and of one repeat tick for the current width.
    static std::int32_t pressStep(const PlaybackFile& file);
    static std::int32_t repeatStep(const PlaybackFile& file);

  private:
    int direction_ = 0;
    bool fast_ = false;
};

}  // namespace zivra
