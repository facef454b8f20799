// A program session's updates as a recording takes them: each once, in order, however late the
// window comes to take them.
#include "shell/LiveSession.h"

#include <gtest/gtest.h>

#include "SessionHarness.h"

namespace zivra::test {
namespace {

class LiveSessionUpdates : public ::testing::Test {
  protected:
    LiveSessionUpdates() : live(h.session, h.transport) {
        live.setOnData([this] { ++notified; });
        h.identify(R"({"A":3,"I":4711,"CHAMOUNT":1})");
        h.announceChannels({1}, 100, 0, 50);
    }

    // The record channel's samples of every kept update, one after another.
    std::vector<std::int16_t> takenSamples() {
        std::vector<std::int16_t> all;
        for (const auto& update : live.takeUpdates()) {
            EXPECT_EQ(update.size(), 1u);
            if (!update.empty())
                all.insert(all.end(), update[0].samples.begin(), update[0].samples.end());
        }
        return all;
    }

    SessionHarness h;
    LiveSession live;
    int notified = 0;
};

TEST_F(LiveSessionUpdates, ContinuousChunksAreKeptOnceEachWhenTheWindowIsLate) {
    h.feed(R"({"M":4,"P":4,"C":100,"S":true})");
    live.keepUpdates(true);
    const int before = notified;
    // Three chunks arrive before the window handles the first message.
    h.feed(dataChunk({30, 31}));
    h.feed(dataChunk({32, 33}));
    h.feed(dataChunk({34, 35, 36, 37}));
    EXPECT_EQ(notified, before + 3);
    EXPECT_EQ(takenSamples(), (std::vector<std::int16_t>{-30, -31, -32, -33, -34, -35, -36, -37}));
    // The screen still holds them all: taking them again would write them twice.
    EXPECT_TRUE(takenSamples().empty());
    h.feed(dataChunk({38, 39}));
    EXPECT_EQ(takenSamples(), (std::vector<std::int16_t>{-38, -39}));
}

TEST_F(LiveSessionUpdates, FramesAreKeptWholeOnlyWhileKeeping) {
    const std::vector<std::uint16_t> first(600, 10);
    const std::vector<std::uint16_t> second(600, 20);
    h.feed(dataChunk(first));
    h.feed(R"({"D":""})");
    EXPECT_TRUE(takenSamples().empty());  // not recording

    live.keepUpdates(true);
    h.feed(dataChunk(first));
    h.feed(R"({"D":""})");
    h.feed(dataChunk(second));
    h.feed(R"({"D":""})");
    std::vector<std::int16_t> expected(600, -10);
    expected.insert(expected.end(), 600, -20);
    EXPECT_EQ(takenSamples(), expected);

    h.feed(dataChunk(first));
    h.feed(R"({"D":""})");
    live.keepUpdates(false);  // the recording stopped before the window took it
    EXPECT_TRUE(takenSamples().empty());
}

TEST(UpdateBacklog, AWindowThatStopsTakingHoldsOnlyTheNewestUpdates) {
    UpdateBacklog backlog;
    backlog.keep(true);
    for (std::size_t i = 0; i < UpdateBacklog::kMaxUpdates + 5; ++i) {
        ChannelModel c;
        c.samples = {static_cast<std::int16_t>(i)};
        backlog.push({c});
    }
    const auto taken = backlog.take();
    ASSERT_EQ(taken.size(), UpdateBacklog::kMaxUpdates);
    EXPECT_EQ(taken.front()[0].samples[0], 5);
    EXPECT_EQ(taken.back()[0].samples[0],
              static_cast<std::int16_t>(UpdateBacklog::kMaxUpdates + 4));
}

}  // namespace
}  // namespace zivra::test
