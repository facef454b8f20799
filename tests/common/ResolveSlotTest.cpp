#include "common/ResolveSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace zivra {
namespace {

using namespace std::chrono_literals;

// A lookup that blocks until the test lets it go, so the wait's behaviour does not depend on
// how fast a real resolver answers.
struct GatedLookup {
    std::promise<void> entered;
    std::shared_future<void> release;

    ResolveSlot::Lookup make(Ipv4Endpoint result, bool ok) {
        auto enteredPtr = &entered;
        return [enteredPtr, gate = release, result, ok](const std::string&, std::uint16_t port,
                                                        Ipv4Endpoint& out) {
            enteredPtr->set_value();
            gate.wait();
            out = result;
            out.port = port;
            return ok;
        };
    }
};

TEST(ResolveSlot, ReturnsTheResolvedEndpoint) {
    const auto result =
        ResolveSlot::resolve("instrument.example", 1258, 5s, {},
                             [](const std::string& host, std::uint16_t port, Ipv4Endpoint& out) {
                                 if (host != "instrument.example")
                                     return false;
                                 out = {0x0A000002, port};
                                 return true;
                             });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->address, 0x0A000002u);
    EXPECT_EQ(result->port, 1258);
}

TEST(ResolveSlot, FailedLookupGivesNothing) {
    EXPECT_FALSE(ResolveSlot::resolve("x", 1, 5s, {}, [](auto&, auto, auto&) { return false; }));
}

TEST(ResolveSlot, ResolvesLoopbackThroughTheSystemResolver) {
    const auto result = ResolveSlot::resolve("127.0.0.1", 6996, 10s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->address, 0x7F000001u);
    EXPECT_EQ(result->port, 6996);
}

TEST(ResolveSlot, StopFlagEndsTheWaitWhileTheLookupStillRuns) {
    std::promise<void> release;
    GatedLookup gated{{}, release.get_future().share()};
    auto entered = gated.entered.get_future();
    auto slot = ResolveSlot::start("late.example", 1258, gated.make({0x01020304, 0}, true));
    entered.wait();

    std::atomic<bool> stop{true};
    // The lookup is held inside the resolver, so returning at all proves the waiter did not
    // wait for it.
    EXPECT_FALSE(ResolveSlot::waitFor(slot, 1h, [&] { return stop.load(); }).has_value());

    // Let go of the slot before the late result arrives; the resolver thread keeps it alive.
    std::weak_ptr<ResolveSlot> weak = slot;
    slot.reset();
    release.set_value();
    // The resolver fills the slot and drops the last reference; ASan reports any use after free.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(weak.expired()) << "the resolver thread never let go of its slot";
}

TEST(ResolveSlot, TimeLimitEndsTheWaitAndTheLateResultOnlyFillsTheSlot) {
    std::promise<void> release;
    GatedLookup gated{{}, release.get_future().share()};
    auto entered = gated.entered.get_future();
    auto slot = ResolveSlot::start("late.example", 1258, gated.make({0x01020304, 0}, true));
    entered.wait();

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(ResolveSlot::waitFor(slot, 120ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 120ms);

    release.set_value();
    std::unique_lock<std::mutex> lock(slot->mutex);
    ASSERT_TRUE(slot->cv.wait_for(lock, 30s, [&] { return slot->done; }));
    EXPECT_TRUE(slot->ok);
    EXPECT_EQ(slot->endpoint.address, 0x01020304u);
}

TEST(ResolveSlot, NullSlotGivesNothing) {
    EXPECT_FALSE(ResolveSlot::waitFor(nullptr, 1s).has_value());
}

}  // namespace
}  // namespace zivra
