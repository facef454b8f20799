/*
 * Tests the controller behind the level-limit tab. It keeps one limit record for a chosen channel
 * and changes it through actions, drags and channel choice. It sends the limits that are on as
 * LimitMessage values through a caller-given Send, in raw units converted as −mV·50/range, so 2000
 * mV at 1000 mV/div is −100. Nothing takes effect until channels are known. settingsChanged
 * re-sends when the limit channel's range differs from the last one sent. Hits arrive through
 * takeHits and are cleared whenever the limit channel changes.
 */
#include "engine/LevelLimitControl.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zivra {
namespace {

using Action = LevelLimitControl::Action;
using Messages = std::vector<LimitMessage>;
using Infos = std::vector<LimitChannelInfo>;

// Records what the control sends.
struct Recorder {
    Messages sent;
    // The lambda captures this, so the Recorder must outlive every use of the returned Send.
    LevelLimitControl::Send fn() {
        return [this](const LimitMessage& m) { sent.push_back(m); };
    }
    // Returns what was sent since the last call and empties the record, so each check sees only
    // one step's messages.
    Messages take() { return std::exchange(sent, {}); }
};

// A message holds the is-upper flag, the raw value and the channel index.
LimitMessage upper(std::int32_t raw, std::int32_t ch) {
    return LimitMessage{true, raw, ch};
}
LimitMessage lower(std::int32_t raw, std::int32_t ch) {
    return LimitMessage{false, raw, ch};
}

// Each entry is (mV/div, zero position): channel 0 is at 1000 mV/div with zero 200, channel 1 at
// 500 mV/div with zero 100.
const Infos kTwoChannels = {{1000, 200}, {500, 100}};

TEST(LevelLimitControl, FreshTabGetsDefaultsForTheLimitChannelsRange) {
    LevelLimitControl c;
    EXPECT_FALSE(c.initialised());
    c.refresh({});
    EXPECT_FALSE(c.initialised()) << "no channels known yet";
    // Defaults come from channel 0's 1000 mV/div, giving ±2000 mV.
    c.refresh(kTwoChannels);
    EXPECT_TRUE(c.initialised());
    EXPECT_EQ(c.limits().upper, 2000);
    EXPECT_EQ(c.limits().lower, -2000);
    EXPECT_FALSE(c.limits().upperOn);
    EXPECT_FALSE(c.limits().lowerOn);
    // Later refreshes keep the record.
    c.refresh(Infos{{5000, 200}});
    EXPECT_EQ(c.limits().upper, 2000);
}

TEST(LevelLimitControl, ActionTableChangesAndSends) {
    // At 1000 mV/div and zero 200: 2000 mV is -100 units, -2000 mV is 100.
    struct Step {
        Action action;
        std::int32_t upperMv;
        std::int32_t lowerMv;
        bool upperOn;
        bool lowerOn;
        Messages sent;
    };
    // Each step moves 100 mV, so 2100 mV is sent as −2100·50/1000 = −105. A toggle sends every
    // limit that is on afterwards. An up or down step sends only the moved limit, and only if it
    // is on.
    const Step kSteps[] = {
        {Action::UpperUp, 2100, -2000, false, false, {}},  // off: changed, not sent
        {Action::ToggleUpper, 2100, -2000, true, false, {upper(-105, 0)}},
        {Action::UpperDown, 2000, -2000, true, false, {upper(-100, 0)}},
        {Action::LowerDown, 2000, -2100, true, false, {}},  // lower is off
        {Action::ToggleLower, 2000, -2100, true, true, {upper(-100, 0), lower(105, 0)}},
        {Action::LowerUp, 2000, -2000, true, true, {lower(100, 0)}},
        {Action::ToggleUpper, 2000, -2000, false, true, {lower(100, 0)}},
        {Action::ToggleUpper, 2000, -2000, true, true, {upper(-100, 0), lower(100, 0)}},
    };
    LevelLimitControl c;
    c.refresh(kTwoChannels);
    Recorder rec;
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& s = kSteps[i];
        c.apply(s.action, kTwoChannels, rec.fn());
        EXPECT_EQ(c.limits().upper, s.upperMv) << "step " << i;
        EXPECT_EQ(c.limits().lower, s.lowerMv) << "step " << i;
        EXPECT_EQ(c.limits().upperOn, s.upperOn) << "step " << i;
        EXPECT_EQ(c.limits().lowerOn, s.lowerOn) << "step " << i;
        EXPECT_EQ(rec.take(), s.sent) << "step " << i;
    }
}

TEST(LevelLimitControl, StepsStopAtTheBounds) {
    LevelLimitControl c;
    c.refresh(kTwoChannels);
    Recorder rec;
    c.apply(Action::ToggleUpper, kTwoChannels, rec.fn());
    for (int i = 0; i < 30; ++i)
        c.apply(Action::UpperDown, kTwoChannels, rec.fn());
    // Thirty 100 mV steps down from 2000 stop at the zero line instead of going negative.
    EXPECT_EQ(c.limits().upper, 0) << "below 0 stops at 0";
    for (int i = 0; i < 60; ++i)
        c.apply(Action::UpperUp, kTwoChannels, rec.fn());
    // The top of the screen for zero 200 is 200 units, which is 200·1000/50 = 4000 mV, sent as
    // −200.
    EXPECT_EQ(c.limits().upper, 4000) << "zero 200 at 1 V/div";
    EXPECT_EQ(rec.sent.back(), upper(-200, 0));
    // The second channel has zero 100 at 500 mV/div: upper 0 .. 1000, lower -3000 .. 0.
    c.chooseChannel(1, kTwoChannels);
    c.apply(Action::LowerDown, kTwoChannels, rec.fn());
    // Choosing channel 1 pulled the upper limit from 4000 down to that channel's 1000 mV bound.
    EXPECT_EQ(c.limits().upper, 1000);
    for (int i = 0; i < 60; ++i)
        c.apply(Action::LowerDown, kTwoChannels, rec.fn());
    EXPECT_EQ(c.limits().lower, -3000);
}

TEST(LevelLimitControl, ChoosingAChannelClampsClearsHitsAndSendsNothing) {
    LevelLimitControl c;
    c.refresh(kTwoChannels);
    LevelLimitChannel reported;
    reported.upperHit = true;
    reported.lowerHit = true;
    // Returns true only when the reported hit flags differ from those held; the report is indexed
    // by channel.
    EXPECT_TRUE(c.takeHits(std::vector<LevelLimitChannel>{reported, {}}));
    EXPECT_FALSE(c.takeHits(std::vector<LevelLimitChannel>{reported, {}})) << "unchanged";
    EXPECT_TRUE(c.limits().upperHit);
    // Channel 7 is clamped to the last channel, 1, and the move clears both hit flags.
    c.chooseChannel(7, kTwoChannels);
    EXPECT_EQ(c.channel(), 1);
    EXPECT_FALSE(c.limits().upperHit);
    EXPECT_FALSE(c.limits().lowerHit);
    c.chooseChannel(-2, kTwoChannels);
    EXPECT_EQ(c.channel(), 0);
    // A report without an entry for the limit channel changes nothing.
    c.chooseChannel(1, kTwoChannels);
    // The one-entry report has nothing at index 1, so the held flags stay as they are.
    EXPECT_FALSE(c.takeHits(std::vector<LevelLimitChannel>{reported}));
}

TEST(LevelLimitControl, FewerChannelsMoveTheLimitChannelAndClearItsHits) {
    LevelLimitControl c;
    c.refresh(kTwoChannels);
    c.chooseChannel(1, kTwoChannels);
    LevelLimitChannel hit;
    hit.lowerHit = true;
    c.takeHits(std::vector<LevelLimitChannel>{{}, hit});
    ASSERT_TRUE(c.limits().lowerHit);
    // With one channel left, channel 1 no longer exists, so the choice falls back to 0 and its hit
    // is dropped.
    c.refresh(Infos{{1000, 200}});
    EXPECT_EQ(c.channel(), 0);
    EXPECT_FALSE(c.limits().lowerHit);
    const auto list = c.viewList(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], c.limits());
}

TEST(LevelLimitControl, DraggingOnlyTheLimitChannelsLine) {
    LevelLimitControl c;
    c.refresh(kTwoChannels);
    Recorder rec;
    c.apply(Action::ToggleUpper, kTwoChannels, rec.fn());
    rec.take();
    // Dragging channel 1's line while channel 0 holds the limits is refused, leaving the record
    // and the sends untouched.
    EXPECT_FALSE(c.commitDrag(1, true, 1500, kTwoChannels, rec.fn()));
    EXPECT_EQ(c.limits().upper, 2000);
    EXPECT_TRUE(rec.sent.empty());

    // 9999 mV is clamped to the 4000 mV top before it is stored and sent.
    EXPECT_TRUE(c.commitDrag(0, true, 9999, kTwoChannels, rec.fn()));
    EXPECT_EQ(c.limits().upper, 4000) << "bounded";
    EXPECT_EQ(rec.take(), Messages{upper(-200, 0)});
    // The lower limit is off: its line moves, nothing is sent.
    EXPECT_TRUE(c.commitDrag(0, false, -1000, kTwoChannels, rec.fn()));
    EXPECT_EQ(c.limits().lower, -1000);
    EXPECT_TRUE(rec.sent.empty());
}

TEST(LevelLimitControl, RangeChangeOfTheLimitChannelResendsTheLimitsThatAreOn) {
    // The constructor takes 1000 as the range already sent, so an unchanged range reports nothing
    // to do.
    LevelLimitControl c(1000);
    Recorder rec;
    EXPECT_FALSE(c.settingsChanged(kTwoChannels, rec.fn())) << "same range as when opened";
    // apply with known channels works here without a prior refresh and sends the default −2000 mV
    // as 100.
    c.apply(Action::ToggleLower, kTwoChannels, rec.fn());
    EXPECT_EQ(rec.take(), Messages{lower(100, 0)});

    // Another channel's range change does not matter.
    EXPECT_FALSE(c.settingsChanged(Infos{{1000, 200}, {2000, 100}}, rec.fn()));
    EXPECT_TRUE(rec.sent.empty());

    // 1000 -> 2000 mV/div: the same -2000 mV is 50 units now; the upper limit stays off.
    EXPECT_TRUE(c.settingsChanged(Infos{{2000, 200}, {2000, 100}}, rec.fn()));
    EXPECT_EQ(rec.take(), Messages{lower(50, 0)});
    // sentRangeMv now follows channel 0, so repeating the same call reports no change.
    EXPECT_EQ(c.sentRangeMv(), 2000);
    EXPECT_FALSE(c.settingsChanged(Infos{{2000, 200}, {2000, 100}}, rec.fn()));
    EXPECT_TRUE(rec.sent.empty());

    // An off limit keeps its value and is sent with it once it is switched on again.
    c.apply(Action::ToggleLower, kTwoChannels, rec.fn());
    EXPECT_TRUE(rec.take().empty());
    // The limit keeps −2000 mV while off. Turning it back on converts at the passed channels' 1000
    // mV/div, giving 100.
    c.apply(Action::ToggleLower, kTwoChannels, rec.fn());
    EXPECT_EQ(rec.take(), Messages{lower(100, 0)});
}

TEST(LevelLimitControl, NothingHappensBeforeChannelsAreKnown) {
    LevelLimitControl c;
    Recorder rec;
    c.apply(Action::ToggleUpper, {}, rec.fn());
    EXPECT_FALSE(c.commitDrag(0, true, 100, {}, rec.fn()));
    EXPECT_FALSE(c.settingsChanged({}, rec.fn()));
    EXPECT_TRUE(rec.sent.empty());
    EXPECT_FALSE(c.limits().upperOn);
    EXPECT_TRUE(c.viewList(0).empty());
    // No send function: the record still changes.
    c.apply(Action::ToggleUpper, kTwoChannels, {});
    // The empty Send is accepted: the record changes even though nothing can be sent.
    EXPECT_TRUE(c.limits().upperOn);
}

}  // namespace
}  // namespace zivra
