// A session under a storm of input from one thread while another drives it, stops it and drops
// it. The assertions are the sanitizers': no crash, leak, data race or use after free.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "SessionHarness.h"

namespace zivra::test {
namespace {

std::string randomMessage(std::mt19937& rng) {
    static const char* const kFixed[] = {
        R"({"A":3,"B":105,"CHAMOUNT":3,"I":4711,"M":4,"N":"Scope","P":26})",
        R"({"M":4,"P":27,"S":0,"ChType":1})",
        R"({"M":4,"P":27,"S":1,"ChType":6})",
        R"({"M":4,"P":27,"S":2,"ChType":1})",
        R"({"M":4,"P":27,"S":1,"ChType":1})",
        R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048,"bCst":false})",
        R"({"M":4,"P":36,"S":1,"VAcc":250,"Zero":2000})",
        R"({"M":4,"P":5,"S":0,"VDIVV":500})",
        R"({"M":4,"P":5,"S":1,"VDIVV":300})",
        R"({"M":4,"P":4,"C":2000,"S":false})",
        R"({"M":4,"P":4,"C":100,"S":true})",
        R"({"M":4,"P":10,"C":1})",
        R"({"M":252,"I":1})",
        R"({"M0":245})",
        R"({"D":""})",
        R"({"D":"AAA"})",
        R"({"M":4,"P":26,"A":6,"B":9,"I":1,"N":"X"})",
    };
    switch (rng() % 4) {
        case 0: {
            std::vector<std::uint16_t> codes(rng() % 900);
            for (auto& c : codes)
                c = static_cast<std::uint16_t>(rng() % 4096);
            return dataChunk(codes);
        }
        case 1: {
            std::string junk(rng() % 40, ' ');
            for (auto& c : junk)
                c = "{}\"\\x:,0"[rng() % 8];
            return junk;
        }
        default:
            return kFixed[rng() % (sizeof kFixed / sizeof kFixed[0])];
    }
}

TEST(SessionStress, InputControlsStopAndReleaseRaceCleanly) {
    std::mt19937 seeds(2024);
    for (int round = 0; round < 12; ++round) {
        const unsigned seed = seeds();
        auto transport = std::make_shared<FakeTransport>(round % 3 == 0);
        auto session =
            std::make_shared<DeviceSession>(DeviceKey{L"usb", L"stress"}, transport, fastTiming());
        wireFakeLink(*session, transport);
        // Shared: the identification worker may call back after this round's scope ended.
        auto callbacks = std::make_shared<std::atomic<int>>(0);
        session->setOnStateChanged([callbacks](DeviceSession& s) {
            ++*callbacks;
            (void)s.state();  // callbacks may read the session: no lock is held
        });
        session->setOnData([callbacks](DeviceSession& s) {
            ++*callbacks;
            (void)s.statistics();
        });
        session->startIdentify();
        session->requestStartup();

        // The feeder holds only a weak reference, as a transport's receive thread does.
        std::weak_ptr<DeviceSession> weak = session;
        std::thread feeder([weak, seed] {
            std::mt19937 rng(seed);
            for (int i = 0; i < 3000; ++i) {
                auto s = weak.lock();
                if (!s)
                    break;
                const std::string text = randomMessage(rng);
                // Split at a random point, as a serial read would.
                const std::size_t cut = text.empty() ? 0 : rng() % text.size();
                s->onBytes(text.data(), cut);
                s->onBytes(text.data() + cut, text.size() - cut);
                if (rng() % 500 == 0)
                    s->onLinkState(false);
                if (rng() % 700 == 0)
                    s->onLinkState(true);
            }
        });

        std::mt19937 rng(seed + 1);
        for (int i = 0; i < 400; ++i) {
            switch (rng() % 12) {
                case 0:
                    session->stepRange(static_cast<std::int32_t>(rng() % 4) - 1, rng() % 2);
                    break;
                case 1:
                    session->stepTimebase(rng() % 2);
                    break;
                case 2:
                    session->setChannelVisible(static_cast<std::int32_t>(rng() % 3), rng() % 2);
                    break;
                case 3:
                    (void)session->channelSnapshot();
                    break;
                case 4:
                    (void)session->statistics();
                    break;
                case 5:
                    (void)session->lastText();
                    break;
                case 6:
                    if (session->state() == SessionState::Failed) {
                        transport->close();
                        session->restartIdentify();
                    }
                    break;
                case 7:
                    session->requestStartup();
                    break;
                case 8:
                    session->enqueue(R"({"M":253})");
                    break;
                case 9:
                    (void)session->rangeIndex(static_cast<std::int32_t>(rng() % 3));
                    break;
                default:
                    (void)session->name();
                    break;
            }
        }
        session->stop();
        session->waitStopped(200);
        // Drop the last owning reference while the feeder may still be inside onBytes.
        session.reset();
        feeder.join();
        // Nothing may keep the session alive once its threads have ended.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(weak.expired()) << "round " << round << " seed " << seed;
    }
}

// Every lost link ends a receive thread; a session must not leave anything behind in the
// threads that fed it (per-thread storage with a destructor corrupts the heap at thread exit on
// some runtimes).
TEST(SessionStress, ManyShortLivedReceiveThreads) {
    SessionHarness h;
    h.identify(R"({"A":3,"I":1,"CHAMOUNT":2})");
    h.announceChannels({1, 1});
    const std::string frame = dataChunk(std::vector<std::uint16_t>(1200, 2048)) + R"({"D":""})";
    const auto framesBefore = h.session->statistics().frames;
    for (int i = 0; i < 200; ++i) {
        std::thread([&] { h.feed(frame); }).join();
    }
    EXPECT_EQ(h.session->statistics().frames - framesBefore, 200);
    EXPECT_EQ(h.session->statistics().badChunks, 0);
}

}  // namespace
}  // namespace zivra::test
