// Runs on the user-interface thread only.
#include "ui/LeftPanelModel.h"

#include <algorithm>

namespace zivra {
namespace {

// True when at least one listed device is online but not connected; an empty device list gives
// false.
bool onlineAndFree(const LeftPanelModel& m) {
    return std::any_of(m.devices.begin(), m.devices.end(),
                       [](const DeviceListEntry& d) { return d.online && !d.connected; });
}

}  // namespace

bool leftPanelActionEnabled(const LeftPanelModel& m, LeftPanelAction action) {
    using A = LeftPanelAction;
    const auto v = static_cast<std::int32_t>(action);
    // Adding a synthesized or XY channel needs at least two source options, and this is checked
    // before the virtual-set test, so it holds whichever source is current.
    if (action == A::SynthAdd)
        return m.synthSources.size() > 1;
    if (action == A::XyAdd)
        return m.xySources.size() > 1;
    if (m.virtualCurrent) {
        // The virtual set has no device settings; what it has are its own selections, the
        // recording and the synthesized and XY channels.
        if (action == A::RecordSource || action == A::ChooseRecordDir)
            return false;
        if (action == A::RecordToggle)
            return m.recording;
        // With the virtual set current, only actions 28 to 49 stay open: measurements, cursors,
        // recording, loading, synthesized and XY. The record source and directory are shut out
        // above, and the record toggle can only stop a recording already running.
        return v >= 28 && v <= 49;
    }
    switch (action) {
        case A::RefreshDevices:
        case A::LoadRecording:
        case A::SynthSourceA:
        case A::SynthSourceB:
        case A::SynthOperation:
        case A::SynthRemove:
        case A::XySourceX:
        case A::XySourceY:
        case A::XyRemove:
            return true;
        case A::ConnectToggle:
            return m.deviceReady || onlineAndFree(m);
        case A::RecordSource:
            return m.deviceReady && !m.recording;
        case A::ChooseRecordDir:
            return !m.recording;
        case A::RecordToggle:
            return m.deviceReady || m.recording;
        case A::CloseRecording:
            return m.fileLoaded;
        default:
            // The remaining actions from 4 to 35 (channel, trigger, time base, limit, measurement
            // and cursor controls) need a ready device. Anything outside that range, such as None
            // or DeviceRow, is always disabled.
            return v >= 4 && v <= 35 && m.deviceReady;
    }
}

}  // namespace zivra
