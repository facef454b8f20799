#pragma once
// Runs on the test's thread, with an opener and a closer thread of its own.
//
// The check shared by the Linux and Windows serial tests: a close() that arrives while open()
// is still at work (held in the opening hook, as a slow driver would hold it) must wait for
// the open and close what it opened, so that the link ends closed, reported up then down,
// and the port free again.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Waiter.h"
#include "link/SerialTransport.h"
#include "link/StopLatch.h"

namespace zivra::test {

inline void checkCloseDuringSlowOpen(SerialTransport& t, const DeviceKey& key,
                                     const std::function<bool()>& portIsFree) {
    using namespace std::chrono_literals;
    Waiter waiter;
    std::vector<bool> states;
    t.setOnState([&](bool up) { waiter.update([&] { states.push_back(up); }); });
    StopLatch inOpen;
    StopLatch release;
    t.setOpeningHook([&] {
        inOpen.set();
        release.waitFor(30000);
    });

    std::atomic<bool> opened{false};
    std::thread opener([&] { opened = t.open(key); });
    ASSERT_TRUE(inOpen.waitFor(10000));
    StopLatch closed;
    std::thread closer([&] {
        t.close();
        closed.set();
    });
    // The open has the port but has not finished: the close must not be done yet. (It cannot
    // be, with the fix; without it, it returns at once.)
    EXPECT_FALSE(closed.waitFor(200)) << "close() returned while open() was still at work";
    release.set();
    opener.join();
    closer.join();
    t.setOpeningHook({});

    EXPECT_TRUE(opened.load());
    EXPECT_FALSE(t.isOpen()) << "the open outlived the close";
    EXPECT_FALSE(t.send("after close"));
    EXPECT_TRUE(waiter.waitFor([&] { return states.size() >= 2; }, 10s));
    EXPECT_EQ(waiter.read<std::vector<bool>>([&] { return states; }),
              (std::vector<bool>{true, false}));
    EXPECT_TRUE(portIsFree()) << "the port is still held";
    t.setOnState({});
}

}  // namespace zivra::test
