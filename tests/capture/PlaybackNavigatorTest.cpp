#include "capture/PlaybackNavigator.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

using Key = PlaybackNavigator::Key;
using Timer = PlaybackNavigator::Timer;

PlaybackFile fileOf(std::int32_t count, std::int32_t width, std::int32_t offset) {
    PlaybackFile f;
    f.samples.assign(static_cast<std::size_t>(count), 0);
    f.windowWidth = width;
    f.windowOffset = offset;
    return f;
}

TEST(PlaybackNavigator, ArrowPressMovesByATwelfthAndStartsTheRepeatTimer) {
    PlaybackNavigator nav;
    PlaybackFile f = fileOf(10000, 600, 0);
    auto r = nav.keyDown(&f, Key::Right, false);
    EXPECT_TRUE(r.handled);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.timer, Timer::Start);
    EXPECT_EQ(f.windowOffset, 50);
    EXPECT_EQ(nav.direction(), 1);

    // Auto-repeats of the arrow are swallowed: the timer does the holding.
    r = nav.keyDown(&f, Key::Right, true);
    EXPECT_TRUE(r.handled);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(f.windowOffset, 50);

    // First tick: switch to the fast rate without moving; then steps of a fiftieth.
    r = nav.timerTick(&f, true);
    EXPECT_EQ(r.timer, Timer::Fast);
    EXPECT_FALSE(r.changed);
    r = nav.timerTick(&f, true);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.timer, Timer::Keep);
    EXPECT_EQ(f.windowOffset, 62);

    // Key released: the timer stops and the direction is forgotten.
    r = nav.timerTick(&f, false);
    EXPECT_EQ(r.timer, Timer::Stop);
    EXPECT_EQ(nav.direction(), 0);
    EXPECT_EQ(f.windowOffset, 62);
}

TEST(PlaybackNavigator, RepeatStopsAtTheEnd) {
    PlaybackNavigator nav;
    PlaybackFile f = fileOf(1000, 600, 380);
    nav.keyDown(&f, Key::Right, false);
    EXPECT_EQ(f.windowOffset, 400);  // clamped to 1000 - 600
    nav.timerTick(&f, true);
    const auto r = nav.timerTick(&f, true);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.timer, Timer::Stop);
    EXPECT_EQ(nav.direction(), 0);

    // Left from the start does not count as a move but still arms the timer, which then stops.
    PlaybackFile g = fileOf(1000, 600, 0);
    const auto left = nav.keyDown(&g, Key::Left, false);
    EXPECT_FALSE(left.changed);
    EXPECT_EQ(left.timer, Timer::Start);
    EXPECT_EQ(nav.timerTick(&g, true).timer, Timer::Fast);
    EXPECT_EQ(nav.timerTick(&g, true).timer, Timer::Stop);
}

TEST(PlaybackNavigator, MoveRules) {
    struct Case {
        std::int32_t count, width, offset;
        std::int64_t delta;
        bool moved;
        std::int32_t offsetAfter;
    };
    static const Case kCases[] = {
        {10000, 600, 0, 50, true, 50},
        {10000, 600, 0, -50, false, 0},
        {10000, 600, 9390, 50, true, 9400},
        {10000, 600, 9400, 1, false, 9400},
        {300, 300, 0, 25, false, 0},
        {300, 600, 7, 25, false, 0},  // nothing to move through
        {10000, 600, 100, -1000000000000LL, true, 0},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        PlaybackFile f = fileOf(c.count, c.width, c.offset);
        EXPECT_EQ(PlaybackNavigator::move(f, c.delta), c.moved) << "row " << i;
        EXPECT_EQ(f.windowOffset, c.offsetAfter) << "row " << i;
    }
}

TEST(PlaybackNavigator, ZoomKeepsTheCentre) {
    struct Case {
        bool in;
        std::int32_t count, width, offset;
        std::int32_t widthAfter, offsetAfter;
    };
    static const Case kCases[] = {
        {true, 10000, 600, 1000, 300, 1150},  // centre 1300 stays
        {false, 10000, 600, 1000, 1200, 700},
        {true, 10000, 80, 0, 50, 15},     // not below 50
        {true, 30, 30, 0, 30, 0},         // limited to the samples
        {false, 10000, 20, 100, 50, 85},  // 40 is below 49: 50
        {false, 10000, 24, 100, 50, 87},
        {false, 10000, 6000, 3000, 10000, 0},  // limited to the samples
        {false, 1000, 600, 400, 1000, 0},
        {true, 2000000, 2000000, 0, 1000000, 500000},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        PlaybackFile f = fileOf(c.count, c.width, c.offset);
        PlaybackNavigator::zoom(f, c.in);
        EXPECT_EQ(f.windowWidth, c.widthAfter) << "row " << i;
        EXPECT_EQ(f.windowOffset, c.offsetAfter) << "row " << i;
    }
    PlaybackFile empty = fileOf(0, 600, 5);
    PlaybackNavigator::zoom(empty, false);
    EXPECT_EQ(empty.windowWidth, 1);
    EXPECT_EQ(empty.windowOffset, 0);
}

TEST(PlaybackNavigator, ZoomKeysAndWhatIsNotHandled) {
    PlaybackNavigator nav;
    PlaybackFile f = fileOf(10000, 600, 0);
    auto r = nav.keyDown(&f, Key::Up, false);
    EXPECT_TRUE(r.handled);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.timer, Timer::Keep);
    EXPECT_EQ(f.windowWidth, 300);
    // Auto-repeats of Up/Down go on to normal dispatch.
    r = nav.keyDown(&f, Key::Down, true);
    EXPECT_FALSE(r.handled);
    EXPECT_EQ(f.windowWidth, 300);
    r = nav.keyDown(&f, Key::Down, false);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(f.windowWidth, 600);
    // Nothing loaded: no key is taken, and a tick stops the timer.
    EXPECT_FALSE(nav.keyDown(nullptr, Key::Left, false).handled);
    nav.keyDown(&f, Key::Left, false);
    EXPECT_EQ(nav.timerTick(nullptr, true).timer, Timer::Stop);
    // stop() forgets a running repetition.
    nav.keyDown(&f, Key::Right, false);
    nav.stop();
    EXPECT_EQ(nav.direction(), 0);
    EXPECT_EQ(nav.timerTick(&f, true).timer, Timer::Stop);
}

}  // namespace
}  // namespace zivra
