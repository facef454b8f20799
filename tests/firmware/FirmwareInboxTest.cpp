/*
 * Exercises an inbox that keeps at most the newest 64 texts and lets a waiter take them oldest
 * first, discarding each one the match test rejects, until a match, the deadline or a raised
 * cancel flag ends the wait.
 */
#include "firmware/FirmwareInbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace zivra {
namespace {

using Clock = FirmwareInbox::Clock;
using namespace std::chrono_literals;

TEST(FirmwareInbox, KeepsTheNewest64AndDropsWhatDoesNotMatch) {
    FirmwareInbox inbox;
    for (int i = 0; i < 70; ++i)
        inbox.push(std::to_string(i));
    // The empty text is not stored: the size stays 64 and the scan below still begins at "6".
    inbox.push("");
    EXPECT_EQ(inbox.size(), 64u);
    std::atomic<bool> cancel{false};
    std::vector<std::string> seen;
    EXPECT_TRUE(inbox.waitFor(
        Clock::now(),
        [&](const std::string& t) {
            seen.push_back(t);
            return t == "10";
        },
        cancel));
    // The 70 pushes leave "6" to "69"; the wait removes every text it looked at, the match
    // included, so 64 - 5 = 59 remain.
    EXPECT_EQ(seen, (std::vector<std::string>{"6", "7", "8", "9", "10"}));
    EXPECT_EQ(inbox.size(), 59u);
    // Nothing matches: all are dropped and the wait times out.
    EXPECT_FALSE(inbox.waitFor(
        Clock::now() + 10ms, [](const std::string&) { return false; }, cancel));
    EXPECT_EQ(inbox.size(), 0u);
}

TEST(FirmwareInbox, AWaitEndsWithTheReplyOrTheCancel) {
    FirmwareInbox inbox;
    std::atomic<bool> cancel{false};
    std::thread sender([&] { inbox.push("ack"); });
    EXPECT_TRUE(inbox.waitFor(
        Clock::now() + 30s, [](const std::string& t) { return t == "ack"; }, cancel));
    sender.join();

    std::thread canceller([&] {
        // The flag is raised before the wake, so the woken wait sees it and gives up even though
        // its match test accepts anything.
        cancel = true;
        inbox.wake();
    });
    EXPECT_FALSE(inbox.waitFor(
        Clock::now() + 30s, [](const std::string&) { return true; }, cancel));
    EXPECT_FALSE(inbox.sleepUntil(Clock::now() + 30s, cancel));
    canceller.join();

    cancel = false;
    EXPECT_TRUE(inbox.sleepUntil(Clock::now() + 5ms, cancel));
}

}  // namespace
}  // namespace zivra
