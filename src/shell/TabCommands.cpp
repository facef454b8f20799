// Runs on the user-interface thread only.
#include "shell/TabCommands.h"

#include <algorithm>

#include "engine/Scales.h"
#include "link/MessageCodec.h"
#include "shell/TriggerClamp.h"

namespace zivra {

void TabCommands::setRunning(bool run) {
    DeviceTab* tab = devices_.tabs().current();
    if (!tab || !tab->session)
        return;
    // In trigger mode 2, a run request sends TriggerMode 2 instead of a run state; otherwise
    // RunState gets 0 to run and 1 to pause.
    const std::string message = (run && tab->triggerMode == 2)
                                    ? makeSet(DeviceParam::TriggerMode, 2, -1)
                                    : makeSet(DeviceParam::RunState, run ? 0 : 1, -1);
    // The panel and status line are refreshed even when the queue refuses the message, so they
    // keep showing the unchanged flag.
    if (tab->session->enqueue(message))
        tab->running = run;
    devices_.refreshLeftPanel();
    devices_.updateStatusLine();
}

// A tab without a session returns early inside setRunning, so nothing changes for it.
void TabCommands::toggleRunning() {
    if (const DeviceTab* tab = devices_.tabs().current())
        setRunning(!tab->running);
}

std::int32_t TabCommands::clampedLevel(const DeviceTab& tab, std::int32_t millivolts) const {
    // A tab with no session is clamped with a range index of -1.
    const std::int32_t range = tab.session ? tab.session->rangeIndex(tab.triggerChannel) : -1;
    return clampTriggerLevel(millivolts, range, devices_.displayZero(tab.id, tab.triggerChannel));
}

void TabCommands::onTriggerLevelCommitted(std::int32_t millivolts) {
    DeviceTab* tab = devices_.tabs().current();
    if (!tab || !tab->session)
        return;
    // The clamped value is the one stored, sent and shown, so the view always shows the level the
    // device was sent.
    tab->triggerLevelMv = clampedLevel(*tab, millivolts);
    tab->session->enqueue(
        makeSet(DeviceParam::TriggerLevel, tab->triggerLevelMv, tab->triggerChannel));
    devices_.view().setTriggerLevel(tab->triggerLevelMv);
    devices_.refreshLeftPanel();
}

void TabCommands::onTriggerPositionCommitted(std::int32_t position) {
    DeviceTab* tab = devices_.tabs().current();
    if (!tab || !tab->session)
        return;
    // Positions outside 0 to kScreenWidthUnits are pinned to the nearer end before sending.
    tab->triggerPos = std::clamp(position, 0, kScreenWidthUnits);
    tab->session->enqueue(makeSet(DeviceParam::TriggerPosition, tab->triggerPos, -1));
    devices_.view().setTriggerPosition(tab->triggerPos);
    devices_.refreshLeftPanel();
}

void TabCommands::onZeroCommitted(std::int32_t tabId, std::int32_t channel, std::int32_t position) {
    const std::int32_t zero = clampZeroPos(position);
    // Tab id 0 is the virtual channel set; its zero is changed in memory only and is not saved to
    // settings.
    if (tabId == 0) {
        devices_.virtualSet().setZero(channel, zero);
        devices_.rebuildDisplayList();
        devices_.view().repaintWaveform();
        return;
    }
    DeviceTab* tab = devices_.tabs().find(tabId);
    if (!tab || channel < 0)
        return;
    tab->zeroPositions[channel] = zero;
    // The zero is saved by device number, not tab id, and only when a session can report that
    // number.
    if (tab->session)
        devices_.settings().saveZeroPosition(tab->session->deviceNumber(), channel, zero);
    devices_.rebuildDisplayList();
    devices_.view().repaintWaveform();
}

void TabCommands::onLevelLimitCommitted(std::int32_t channel, bool upper, std::int32_t millivolts) {
    DeviceTab* tab = devices_.tabs().current();
    if (!tab || !tab->session)
        return;
    // A drag that commitDrag rejects leaves the view and the panel untouched.
    if (!tab->limits.commitDrag(channel, upper, millivolts, devices_.limitInfos(*tab),
                                devices_.limitSender(*tab)))
        return;
    devices_.limitsToView(*tab);
    devices_.refreshLeftPanel();
}

void TabCommands::onLevelHitsChanged(const std::vector<LevelLimitChannel>& hits) {
    DeviceTab* tab = devices_.tabs().current();
    if (!tab || !tab->session)
        return;
    tab->limits.takeHits(hits);
    devices_.refreshLeftPanel();
}

void TabCommands::onCursorCards(std::vector<MeasureCard> cards) {
    devices_.measureBar().takeCursorCards(std::move(cards), devices_.tabs().currentId());
    devices_.refreshMeasureBar();
}

void TabCommands::onXyOriginCommitted(std::int32_t tabId, std::int32_t index, std::int32_t x,
                                      std::int32_t y) {
    VirtualChannelSet& set = devices_.virtualSet();
    // Virtual indices run as the playback channel (when present), then the synth channels, then
    // the XY channels. With playback and two synth channels, firstXy is 3 and index 4 is XY
    // channel 1; indices outside the XY block are ignored.
    const std::int32_t firstXy = (set.hasPlayback() ? 1 : 0) + set.synthCount();
    if (tabId != 0 || index < firstXy || index - firstXy >= set.xyCount())
        return;
    set.setXyOrigin(index - firstXy, x, y);
    devices_.view().repaintWaveform();
}

void TabCommands::wheelOverWaveform(int delta, bool shift) {
    DeviceTab* tab = devices_.tabs().current();
    // A zero delta is ignored; for a nonzero delta, the sign picks the step direction.
    if (!tab || !tab->session || delta == 0)
        return;
    if (shift) {
        tab->session->stepRange(0, delta > 0);
        devices_.refreshLeftPanel();
        devices_.view().repaintWaveform();
    } else {
        // A time base step causes no panel refresh or repaint here.
        tab->session->stepTimebase(delta > 0);
    }
}

}  // namespace zivra
