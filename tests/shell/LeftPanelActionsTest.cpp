// Runs on the test's main thread.
#include "shell/LeftPanelActions.h"

#include <climits>

#include "PanelFixture.h"
#include "link/MessageCodec.h"

namespace zivra {
namespace {

using A = LeftPanelAction;
using test::PanelSession;
using Sent = std::vector<std::string>;

// Expected messages are compared as encoded strings. sub is the channel, and the default −1 is
// used for settings without a channel.
std::string set(DeviceParam p, std::int32_t value, std::int32_t sub = -1) {
    return makeSet(p, value, sub);
}

class LeftPanelActionsTest : public test::PanelFixture {};

// open(1, 3) gives a three-channel device. Clearing acCoupled shows that missing bits read as DC,
// and that setting channel 2 grows the vector to the channel count.
TEST_F(LeftPanelActionsTest, CouplingIsSentAndShownPerChannel) {
    PanelSession& s = open(1, 3);
    current().acCoupled.clear();  // no stored bits: every channel reads as DC
    EXPECT_FALSE(model().channels[2].acCoupled);

    // AC is sent as 0 and DC as 1, here for channel 2.
    act(A::CouplingAC, 2);
    EXPECT_EQ(s.sent, (Sent{set(DeviceParam::Coupling, 0, 2)}));
    EXPECT_EQ(current().acCoupled, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(model().channels[2].acCoupled);
    act(A::CouplingDC, 2);
    EXPECT_EQ(s.sent.back(), set(DeviceParam::Coupling, 1, 2));
    EXPECT_FALSE(model().channels[2].acCoupled);

    // Channels the device does not have change nothing and send nothing.
    s.sent.clear();
    // Negative, one-past-the-last and extreme channels are all rejected before anything is sent or
    // stored.
    for (std::int32_t bad : {-1, 3, INT_MAX, INT_MIN})
        act(A::CouplingAC, bad);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(current().acCoupled.size(), 3u);

    // A device that refuses the message keeps showing what it has.
    s.acceptMessages = false;
    // When the device refuses the message, the stored bit is not set.
    act(A::CouplingAC, 0);
    EXPECT_FALSE(model().channels[0].acCoupled);
}

TEST_F(LeftPanelActionsTest, RangeStepsAndChipsActOnTheirChannel) {
    PanelSession& s = open(1);
    const int repaints = view.repaints;
    // Range steps go to the session as a channel and a direction, with one repaint each.
    act(A::RangeUp, 1);
    act(A::RangeDown, 0);
    EXPECT_EQ(s.rangeSteps, (std::vector<std::pair<std::int32_t, bool>>{{1, true}, {0, false}}));
    EXPECT_EQ(view.repaints, repaints + 2);

    act(A::ToggleChannel, 1);
    EXPECT_FALSE(model().channels[1].visible);
    EXPECT_TRUE(model().channels[0].visible);
    act(A::ToggleChannel, 1);
    EXPECT_TRUE(model().channels[1].visible);
    // Hiding a channel is the picture's business: nothing goes to the device.
    EXPECT_TRUE(s.sent.empty());
}

// The trigger level moves 100 at a time and is clamped: 3150 + 100 stops at 3200. The clamped
// value is sent again even when it did not change.
TEST_F(LeftPanelActionsTest, TriggerLevelStepsStayOnTheChannelsScreenAndAreAlwaysSent) {
    PanelSession& s = open(1);
    // Two channels: CH1's zero line is at 160, so 1000 mV/div allows 3200 mV above it.
    current().triggerLevelMv = 3150;
    act(A::TriggerLevelUp, 0);
    EXPECT_EQ(current().triggerLevelMv, 3200);
    act(A::TriggerLevelUp, 0);
    EXPECT_EQ(current().triggerLevelMv, 3200);
    EXPECT_EQ(s.sent, (Sent{set(DeviceParam::TriggerLevel, 3200, 0),
                            set(DeviceParam::TriggerLevel, 3200, 0)}));
    act(A::TriggerLevelDown, 0);
    EXPECT_EQ(current().triggerLevelMv, 3100);
    // The view and the panel model both follow the stored level.
    EXPECT_EQ(view.triggerLevel, 3100);
    EXPECT_EQ(model().triggerLevelMv, 3100);
}

TEST_F(LeftPanelActionsTest, ANewTriggerSourceReclampsTheLevelAndSendsBoth) {
    PanelSession& s = open(1);
    s.ranges = {6, 0};  // CH2 at 10 mV/div with its zero line at 240: at most 48 mV
    current().triggerLevelMv = 3000;
    // Switching the source reclamps 3000 to CH2's 48 and sends the source before the level for the
    // new channel.
    act(A::TriggerChannelSelect, 1);
    EXPECT_EQ(current().triggerChannel, 1);
    EXPECT_EQ(current().triggerLevelMv, 48);
    EXPECT_EQ(s.sent,
              (Sent{set(DeviceParam::TriggerSource, 1), set(DeviceParam::TriggerLevel, 48, 1)}));
    EXPECT_EQ(view.triggerChannel, 1);
    EXPECT_EQ(view.triggerLevel, 48);
    // Out of range: the last channel.
    act(A::TriggerChannelSelect, 9);
    EXPECT_EQ(current().triggerChannel, 1);
    // The level buttons step the trigger channel's level.
    s.sent.clear();
    // 48 − 100 = −52 is below the floor, so the clamped value is sent.
    act(A::TriggerLevelDown, 1);
    EXPECT_EQ(
        s.sent,
        (Sent{set(DeviceParam::TriggerLevel, -32, 1)}));  // 160 units below the zero line: -32
}

TEST_F(LeftPanelActionsTest, TriggerModeAndEdge) {
    // Modes go out as 0, 1 and 2, and edges likewise. A single trigger while not running also
    // sends a run-state message after the mode. Edge changes are sent whether or not the device is
    // running.
    const struct {
        const char* name;
        A action;
        bool running;
        Sent sent;
    } cases[] = {
        {"auto", A::TriggerAuto, true, {set(DeviceParam::TriggerMode, 0)}},
        {"normal", A::TriggerNormal, true, {set(DeviceParam::TriggerMode, 1)}},
        {"single", A::TriggerSingle, true, {set(DeviceParam::TriggerMode, 2)}},
        {"single while paused stays paused",
         A::TriggerSingle,
         false,
         {set(DeviceParam::TriggerMode, 2), set(DeviceParam::RunState, 1)}},
        {"rising", A::EdgeRising, true, {set(DeviceParam::TriggerEdge, 0)}},
        {"falling", A::EdgeFalling, false, {set(DeviceParam::TriggerEdge, 1)}},
        {"both", A::EdgeBoth, true, {set(DeviceParam::TriggerEdge, 2)}},
    };
    PanelSession& s = open(1);
    // running is set on the tab and the sent list cleared before each action, so each case sees
    // only its own messages.
    for (const auto& c : cases) {
        current().running = c.running;
        s.sent.clear();
        act(c.action);
        EXPECT_EQ(s.sent, c.sent) << c.name;
    }
    // After the loop the model holds the last mode and edge chosen: single and both.
    EXPECT_EQ(model().triggerMode, 2);
    EXPECT_EQ(model().triggerEdge, 2);
}

TEST_F(LeftPanelActionsTest, TheTimeBaseIsSteppedByTheSession) {
    PanelSession& s = open(1);
    act(A::TimebaseUp);
    act(A::TimebaseDown);
    // true means a step up.
    EXPECT_EQ(s.timebaseSteps, (std::vector<bool>{true, false}));
}

TEST_F(LeftPanelActionsTest, LevelLimitsAreSentInScreenUnitsWhileSwitchedOn) {
    PanelSession& s = open(1);
    // Defaults: two divisions from the zero line, 2000 mV at 1000 mV/div.
    act(A::UpperLimitUp);  // off: changes the value, sends nothing
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(model().upperMv, 2100);
    act(A::UpperLimitToggle);
    // At 20 mV per unit, 2100 mV is 105 units above the zero line and is sent as −105, so up is
    // negative in screen units.
    EXPECT_EQ(s.sent, (Sent{set(DeviceParam::LimitHigh, -105, 0)}));
    EXPECT_TRUE(model().upperOn);
    s.sent.clear();
    act(A::LowerLimitToggle);  // both on now: both are sent
    // The lower default of −2000 mV is 100 units below the zero line and is sent as +100.
    EXPECT_EQ(s.sent,
              (Sent{set(DeviceParam::LimitHigh, -105, 0), set(DeviceParam::LimitLow, 100, 0)}));
    s.sent.clear();
    // −2100 mV is 105 units below the zero line and is sent as 105. Only the changed lower limit
    // goes out.
    act(A::LowerLimitDown);
    EXPECT_EQ(s.sent, (Sent{set(DeviceParam::LimitLow, 105, 0)}));

    // The view keeps one limit record per channel.
    act(A::LimitSource, 1);
    EXPECT_EQ(model().limitChannel, 1);
    ASSERT_EQ(view.limits.size(), 2u);
    EXPECT_TRUE(view.limits[1].upperOn);
    act(A::LimitSource, 7);  // clamped to the last channel
    EXPECT_EQ(model().limitChannel, 1);
}

TEST_F(LeftPanelActionsTest, MeasurementsAndCursorsOfTheCurrentTab) {
    open(1);
    const int bars = view.measureBarChanges;
    // Measurement switches belong to the current tab, and the source 5 is clamped to the last
    // channel, 1.
    act(A::MeasurePwm);
    act(A::MeasureMean);
    act(A::MeasureSource, 5);
    LeftPanelModel m = model();
    EXPECT_TRUE(m.pwmOn);
    EXPECT_FALSE(m.peakToPeakOn);
    EXPECT_TRUE(m.meanOn);
    EXPECT_EQ(m.measureChannel, 1);
    EXPECT_GT(view.measureBarChanges, bars);

    // Voltage cursors are mode 2 and Off is mode 0, and both are mirrored into the view.
    act(A::CursorVoltage);
    act(A::CursorSource, 1);
    m = model();
    EXPECT_EQ(m.cursorMode, 2);
    EXPECT_EQ(m.cursorChannel, 1);
    EXPECT_EQ(view.cursorMode, 2);
    EXPECT_EQ(view.cursorChannel, 1);
    act(A::CursorOff);
    EXPECT_EQ(view.cursorMode, 0);

    // A negative record source is clamped to channel 0.
    act(A::RecordSource, -4);
    EXPECT_EQ(model().recordChannel, 0);
    act(A::RecordSource, 1);
    EXPECT_EQ(model().recordChannel, 1);
}

TEST_F(LeftPanelActionsTest, DeviceListButtons) {
    // Refresh enumerates the ports again even with no tab open.
    ports.plug(L"P1", L"COM7");
    const int enumerations = ports.enumerations;
    act(A::RefreshDevices);
    EXPECT_GT(ports.enumerations, enumerations);
    // With a current tab, the connect button closes it.
    open(1);
    ASSERT_EQ(devices.tabs().size(), 1u);
    act(A::ConnectToggle);
    EXPECT_TRUE(devices.tabs().empty());
}

// Every value from −2 to 52 is tried, beyond the enum at both ends, with ordinary and extreme
// arguments. Without a device, nothing opens, relays out or warns.
TEST_F(LeftPanelActionsTest, EveryActionWithoutADeviceDoesNothing) {
    const int relayouts = view.relayouts;
    for (std::int32_t value = -2; value <= 52; ++value) {
        for (std::int32_t argument : {-1, 0, 1, 99, INT_MIN, INT_MAX})
            act(static_cast<A>(value), argument);
    }
    EXPECT_TRUE(devices.tabs().empty());
    EXPECT_TRUE(devices.virtualSetEmpty());
    EXPECT_EQ(view.relayouts, relayouts);
    EXPECT_TRUE(host.warnings.empty());
    // Load and folder dialogs were offered (their answers were "cancel").
    EXPECT_FALSE(host.openFolders.empty());
    EXPECT_FALSE(host.folderTitles.empty());
}

// The session has failed and refuses messages. Every action but ConnectToggle is tried: nothing
// reaches the session, the panel shows it as not ready, and its tab stays.
TEST_F(LeftPanelActionsTest, ADeviceThatFailedMidActionTakesNoHarm) {
    PanelSession& s = open(1);
    s.stateValue = SessionState::Failed;
    s.acceptMessages = false;
    for (std::int32_t value = 0; value <= 49; ++value) {
        if (value == static_cast<std::int32_t>(A::ConnectToggle))
            continue;  // that one closes the tab
        for (std::int32_t argument : {-1, 0, 1, 5})
            act(static_cast<A>(value), argument);
    }
    EXPECT_TRUE(s.sent.empty());
    const LeftPanelModel m = model();
    EXPECT_FALSE(m.deviceReady);
    EXPECT_FALSE(m.channels[0].acCoupled);
    EXPECT_FALSE(m.recording);
    EXPECT_EQ(devices.tabs().size(), 1u);
}

}  // namespace
}  // namespace zivra
