// Runs on the user-interface thread only.
#include "shell/LeftPanelActions.h"

#include "link/MessageCodec.h"
#include "shell/LeftPanelModelBuilder.h"
#include "shell/TriggerClamp.h"

namespace zivra {
namespace {

// Each Up or Down click moves the trigger level by this many millivolts, and the result is then
// clamped.
constexpr std::int32_t kTriggerLevelStepMv = 100;

// Without a session this returns zero. Index clamps then give channel 0, and range checks reject
// every channel.
std::int32_t channelCount(const DeviceTab& tab) {
    return tab.session ? tab.session->channelCount() : 0;
}

}  // namespace

// Returns a tab only when it has a session, so every device-tab action below can use tab->session
// without checking it again.
DeviceTab* LeftPanelActions::currentTab() const {
    DeviceTab* tab = devices_.tabs().current();
    return tab && tab->session ? tab : nullptr;
}

// Each reported action maps to exactly one handler. Mode, edge and cursor values are the action's
// distance from the first action of its group. That only works while each group is declared
// consecutively in this order; for example, TriggerSingle two places after TriggerAuto gives mode
// 2.
void LeftPanelActions::apply(LeftPanelAction action, std::int32_t argument) {
    using A = LeftPanelAction;
    using L = LevelLimitControl::Action;
    switch (action) {
        case A::RefreshDevices:
            devices_.refreshDeviceList();
            break;
        case A::ConnectToggle:
            devices_.toggleConnect();
            break;
        case A::CouplingDC:
        case A::CouplingAC:
            setCoupling(argument, action == A::CouplingAC);
            break;
        case A::RangeUp:
        case A::RangeDown:
            stepRange(argument, action == A::RangeUp);
            break;
        case A::ToggleChannel:
            toggleChannel(argument);
            break;
        case A::TriggerLevelUp:
        case A::TriggerLevelDown:
            stepTriggerLevel(action == A::TriggerLevelUp ? kTriggerLevelStepMv
                                                         : -kTriggerLevelStepMv);
            break;
        case A::TriggerChannelSelect:
            selectTriggerChannel(argument);
            break;
        case A::TriggerAuto:
        case A::TriggerNormal:
        case A::TriggerSingle:
            setTriggerMode(static_cast<std::int32_t>(action) -
                           static_cast<std::int32_t>(A::TriggerAuto));
            break;
        case A::EdgeRising:
        case A::EdgeFalling:
        case A::EdgeBoth:
            setTriggerEdge(static_cast<std::int32_t>(action) -
                           static_cast<std::int32_t>(A::EdgeRising));
            break;
        case A::TimebaseUp:
        case A::TimebaseDown:
            stepTimebase(action == A::TimebaseUp);
            break;
        case A::LimitSource:
            chooseLimitChannel(argument);
            break;
        case A::UpperLimitToggle:
            applyLimit(L::ToggleUpper);
            break;
        case A::UpperLimitUp:
            applyLimit(L::UpperUp);
            break;
        case A::UpperLimitDown:
            applyLimit(L::UpperDown);
            break;
        case A::LowerLimitToggle:
            applyLimit(L::ToggleLower);
            break;
        case A::LowerLimitUp:
            applyLimit(L::LowerUp);
            break;
        case A::LowerLimitDown:
            applyLimit(L::LowerDown);
            break;
        case A::MeasureSource:
            chooseMeasureChannel(argument);
            break;
        case A::MeasurePwm:
            toggleMeasurement(Measurement::Pwm);
            break;
        case A::MeasurePeakToPeak:
            toggleMeasurement(Measurement::PeakToPeak);
            break;
        case A::MeasureMean:
            toggleMeasurement(Measurement::Mean);
            break;
        case A::CursorSource:
            chooseCursorChannel(argument);
            break;
        case A::CursorOff:
        case A::CursorTime:
        case A::CursorVoltage:
            setCursorMode(static_cast<std::int32_t>(action) -
                          static_cast<std::int32_t>(A::CursorOff));
            break;
        case A::RecordSource:
            chooseRecordChannel(argument);
            break;
        // Every action not listed above goes to VirtualActions.
        default:
            virtual_.apply(action, argument);
            break;
    }
}

// AC is sent as value 0 and DC as 1. The local flag changes only after the session has queued the
// message.
void LeftPanelActions::setCoupling(std::int32_t channel, bool ac) {
    DeviceTab* tab = currentTab();
    // Only channels the device has: the bits grow with the argument.
    if (!tab || channel < 0 || channel >= channelCount(*tab))
        return;
    // The device decides: a refused message leaves the coupling shown as the device has it.
    if (!tab->session->enqueue(makeSet(DeviceParam::Coupling, ac ? 0 : 1, channel)))
        return;
    // The flag vector grows only when needed. Setting channel 3 on an empty vector resizes it to
    // 4, and channels 0 to 2 start as false, which means DC.
    const auto bit = static_cast<std::size_t>(channel);
    if (tab->acCoupled.size() <= bit)
        tab->acCoupled.resize(bit + 1, false);
    tab->acCoupled[bit] = ac;
    devices_.refreshLeftPanel();
}

// No channel check is made here; the session gets the channel as given. The waveform is repainted
// because the range changes how the trace is scaled.
void LeftPanelActions::stepRange(std::int32_t channel, bool up) {
    DeviceTab* tab = currentTab();
    if (!tab)
        return;
    tab->session->stepRange(channel, up);
    devices_.refreshLeftPanel();
    devices_.view().repaintWaveform();
}

// Only negative channels are rejected here. The upper bound is left to the session's own
// channelVisible and setChannelVisible.
void LeftPanelActions::toggleChannel(std::int32_t channel) {
    DeviceTab* tab = currentTab();
    if (!tab || channel < 0)
        return;
    // Only the picture changes; the device keeps sending the channel.
    tab->session->setChannelVisible(channel, !tab->session->channelVisible(channel));
    devices_.refreshLeftPanel();
    devices_.view().repaintWaveform();
}

// The new level is clamped to the trigger channel's range and displayed zero line. For example,
// 300 mV plus 100 becomes 400 mV unless that lies outside the channel's screen.
void LeftPanelActions::stepTriggerLevel(std::int32_t deltaMv) {
    DeviceTab* tab = currentTab();
    if (!tab)
        return;
    tab->triggerLevelMv = clampTriggerLevel(tab->triggerLevelMv + deltaMv,
                                            tab->session->rangeIndex(tab->triggerChannel),
                                            devices_.displayZero(tab->id, tab->triggerChannel));
    // Sent even when the clamp kept it, so the device and the screen agree.
    tab->session->enqueue(
        makeSet(DeviceParam::TriggerLevel, tab->triggerLevelMv, tab->triggerChannel));
    devices_.view().setTriggerLevel(tab->triggerLevelMv);
    devices_.refreshLeftPanel();
}

// The requested channel is first kept within the device's channels; with 2 channels, a request for
// 5 becomes 1.
void LeftPanelActions::selectTriggerChannel(std::int32_t channel) {
    DeviceTab* tab = currentTab();
    if (!tab || channelCount(*tab) <= 0)
        return;
    tab->triggerChannel = clampIndex(channel, channelCount(*tab));
    // The level must lie on the new channel's screen.
    tab->triggerLevelMv =
        clampTriggerLevel(tab->triggerLevelMv, tab->session->rangeIndex(tab->triggerChannel),
                          devices_.displayZero(tab->id, tab->triggerChannel));
    // The source message is queued before the level message, and the level message names the new
    // channel.
    tab->session->enqueue(makeSet(DeviceParam::TriggerSource, tab->triggerChannel, -1));
    tab->session->enqueue(
        makeSet(DeviceParam::TriggerLevel, tab->triggerLevelMv, tab->triggerChannel));
    devices_.view().setTriggerLevel(tab->triggerLevelMv);
    devices_.view().setTriggerChannel(tab->triggerChannel);
    devices_.refreshLeftPanel();
}

// The mode is the group offset from apply and is stored and sent without a range check.
void LeftPanelActions::setTriggerMode(std::int32_t mode) {
    DeviceTab* tab = currentTab();
    if (!tab)
        return;
    tab->triggerMode = mode;
    tab->session->enqueue(makeSet(DeviceParam::TriggerMode, mode, -1));
    // A paused device stays paused under the new mode.
    if (!tab->running)
        tab->session->enqueue(makeSet(DeviceParam::RunState, 1, -1));
    devices_.refreshLeftPanel();
}

// The edge is stored on the tab and sent in one message, with -1 in the channel slot.
void LeftPanelActions::setTriggerEdge(std::int32_t edge) {
    DeviceTab* tab = currentTab();
    if (!tab)
        return;
    tab->triggerEdge = edge;
    tab->session->enqueue(makeSet(DeviceParam::TriggerEdge, edge, -1));
    devices_.refreshLeftPanel();
}

void LeftPanelActions::stepTimebase(bool up) {
    // The device reports its new time base, and the panel follows that report.
    if (DeviceTab* tab = currentTab())
        tab->session->stepTimebase(up);
}

// The channel is passed on as given, together with the tab's limit infos. The limit state that
// results is then copied to the waveform view.
void LeftPanelActions::chooseLimitChannel(std::int32_t channel) {
    DeviceTab* tab = currentTab();
    if (!tab || channelCount(*tab) <= 0)
        return;
    tab->limits.chooseChannel(channel, devices_.limitInfos(*tab));
    devices_.limitsToView(*tab);
    devices_.refreshLeftPanel();
}

// LevelLimitControl applies the step or toggle and sends through the tab's limit sender. The view
// and panel then show the control's new state.
void LeftPanelActions::applyLimit(LevelLimitControl::Action action) {
    DeviceTab* tab = currentTab();
    if (!tab)
        return;
    tab->limits.apply(action, devices_.limitInfos(*tab), devices_.limitSender(*tab));
    devices_.limitsToView(*tab);
    devices_.refreshLeftPanel();
}

// The value is kept within the tab's channels; with no channels it becomes 0.
void LeftPanelActions::chooseRecordChannel(std::int32_t channel) {
    DeviceTab* tab = currentTab();
    if (!tab)
        return;
    tab->recordChannel = clampIndex(channel, channelCount(*tab));
    devices_.refreshLeftPanel();
}

// The virtual set takes priority whenever it is current, even if a device tab is also current. Its
// index is clamped to the set's entries instead of to a device's channels.
void LeftPanelActions::chooseMeasureChannel(std::int32_t channel) {
    if (devices_.virtualCurrent()) {
        VirtualChannelSet& vs = devices_.virtualSet();
        vs.measure.channel = clampIndex(channel, vs.entryCount());
    } else if (DeviceTab* tab = currentTab()) {
        tab->measurements.switches.channel = clampIndex(channel, channelCount(*tab));
    } else {
        return;
    }
    devices_.refreshLeftPanel();
    devices_.refreshMeasureBar();
}

// Points at whichever switch set is active and flips one flag in it. When neither a virtual set
// nor a tab with a session is current, nothing changes.
void LeftPanelActions::toggleMeasurement(Measurement which) {
    MeasureSwitches* sw = nullptr;
    if (devices_.virtualCurrent())
        sw = &devices_.virtualSet().measure;
    else if (DeviceTab* tab = currentTab())
        sw = &tab->measurements.switches;
    if (!sw)
        return;
    switch (which) {
        case Measurement::Pwm:
            sw->pwmOn = !sw->pwmOn;
            break;
        case Measurement::PeakToPeak:
            sw->peakToPeakOn = !sw->peakToPeakOn;
            break;
        case Measurement::Mean:
            sw->meanOn = !sw->meanOn;
            break;
    }
    devices_.refreshLeftPanel();
    devices_.refreshMeasureBar();
}

// The view always gets the mode and channel together, so a channel change keeps the current cursor
// mode.
void LeftPanelActions::chooseCursorChannel(std::int32_t channel) {
    if (devices_.virtualCurrent()) {
        VirtualChannelSet& vs = devices_.virtualSet();
        vs.cursorChannel = clampIndex(channel, vs.entryCount());
        devices_.view().setCursor(vs.cursorMode, vs.cursorChannel);
    } else if (DeviceTab* tab = currentTab()) {
        tab->cursorChannel = clampIndex(channel, channelCount(*tab));
        devices_.view().setCursor(tab->cursorMode, tab->cursorChannel);
    } else {
        return;
    }
    devices_.refreshLeftPanel();
    devices_.refreshMeasureBar();
}

// The mode is not range-checked. The measure bar is refreshed as well, because cursor readouts
// change with the mode.
void LeftPanelActions::setCursorMode(std::int32_t mode) {
    if (devices_.virtualCurrent()) {
        VirtualChannelSet& vs = devices_.virtualSet();
        vs.cursorMode = mode;
        devices_.view().setCursor(vs.cursorMode, vs.cursorChannel);
    } else if (DeviceTab* tab = currentTab()) {
        tab->cursorMode = mode;
        devices_.view().setCursor(tab->cursorMode, tab->cursorChannel);
    } else {
        return;
    }
    devices_.refreshLeftPanel();
    devices_.refreshMeasureBar();
}

}  // namespace zivra
