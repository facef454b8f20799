/*
 * Turns arrow-key presses and repeat-timer ticks into changes of a PlaybackFile's window. keyDown
 * moves the window or zooms it and asks for the timer. timerTick carries a held Left/Right on
 * until release or an edge. direction_ and fast_ are the only state kept between calls; the other
 * members are static and touch the file alone.
 */
#include "capture/PlaybackNavigator.h"

#include <algorithm>

namespace zivra {

std::int32_t PlaybackNavigator::pressStep(const PlaybackFile& file) {
    // A 600-sample window moves 50 samples per press and 12 per repeat tick; the floor of 1 keeps
    // a window narrower than 12 samples moving.
    return std::max(1, file.windowWidth / 12);
}

std::int32_t PlaybackNavigator::repeatStep(const PlaybackFile& file) {
    return std::max(1, file.windowWidth / 50);
}

bool PlaybackNavigator::move(PlaybackFile& file, std::int64_t delta) {
    const std::int64_t maxOffset =
        static_cast<std::int64_t>(file.samples.size()) - file.windowWidth;
    // The whole file already fits, as with the default 600 on a 400-sample file, so the offset is
    // pinned to 0 and nothing counts as moved.
    if (maxOffset <= 0) {
        file.windowOffset = 0;
        return false;
    }
    // Summed in 64 bits and clamped to [0, maxOffset], so an overshoot stops at the edge; staying
    // put returns false, which ends a held repeat.
    const auto next = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(file.windowOffset) + delta, 0, maxOffset));
    if (next == file.windowOffset)
        return false;
    file.windowOffset = next;
    return true;
}

void PlaybackNavigator::zoom(PlaybackFile& file, bool in) {
    const std::int32_t count = file.sampleCount();
    if (count == 0) {
        file.windowWidth = 1;
        file.windowOffset = 0;
        return;
    }
    const std::int32_t old = file.windowWidth;
    std::int64_t width = 0;
    if (in) {
        width = std::max(kMinZoomWidth, old / 2);
    } else {
        width = static_cast<std::int64_t>(old) * 2;
        // Very narrow windows jump up: 20 doubles to 40, below 49, so it becomes kMinZoomWidth.
        if (width < kMinZoomWidth - 1)
            width = kMinZoomWidth;
    }
    width = std::clamp<std::int64_t>(width, 1, count);
    // Keeps the centre: offset 100, width 600 zoomed in to 300 gives 100 + 300 − 150 = 250,
    // clamped so the window stays in the file.
    const std::int64_t offset = static_cast<std::int64_t>(file.windowOffset) + old / 2 - width / 2;
    file.windowWidth = static_cast<std::int32_t>(width);
    file.windowOffset =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, count - width));
}

PlaybackNavigator::Result PlaybackNavigator::keyDown(PlaybackFile* file, Key key, bool autoRepeat) {
    Result result;
    if (!file)
        return result;
    switch (key) {
        case Key::Left:
        case Key::Right:
            result.handled = true;
            if (autoRepeat)
                return result;  // the repeat timer does the holding
            direction_ = key == Key::Left ? -1 : 1;
            fast_ = false;
            result.changed = move(*file, static_cast<std::int64_t>(direction_) * pressStep(*file));
            result.timer = Timer::Start;
            return result;
        case Key::Up:
        case Key::Down:
            if (autoRepeat)
                return result;
            zoom(*file, key == Key::Up);
            result.handled = true;
            result.changed = true;
            return result;
    }
    return result;
}

PlaybackNavigator::Result PlaybackNavigator::timerTick(PlaybackFile* file, bool keyHeld) {
    Result result;
    if (!file || !keyHeld || direction_ == 0) {
        stop();
        result.timer = Timer::Stop;
        return result;
    }
    // The first tick comes after kFirstDelayMs and only switches the timer to kRepeatMs; moving
    // starts on the next tick.
    if (!fast_) {
        fast_ = true;
        result.timer = Timer::Fast;
        return result;
    }
    result.changed = move(*file, static_cast<std::int64_t>(direction_) * repeatStep(*file));
    if (!result.changed) {
        stop();
        result.timer = Timer::Stop;
    }
    return result;
}

void PlaybackNavigator::stop() {
    direction_ = 0;
    fast_ = false;
}

}  // namespace zivra
