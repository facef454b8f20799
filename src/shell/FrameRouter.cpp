// Runs on the user-interface thread only.
#include "shell/FrameRouter.h"

#include <algorithm>

#include "capture/Recording.h"

namespace zivra {

void FrameRouter::onSessionData(std::intptr_t tabId) {
    if (devices_.shutDown() || tabId <= 0)
        return;
    DeviceTab* tab = devices_.tabs().find(static_cast<std::int32_t>(tabId));
    if (!tab)
        return;
    ++tab->frameCounter;
    if (tab->session) {
        const std::int32_t count = tab->session->channelCount();
        const std::int32_t position = devices_.tabs().positionOf(tab->id);
        const auto& list = devices_.displayList();
        const auto listed = std::count_if(list.begin(), list.end(), [&](const DisplayChannel& d) {
            return d.sourceIndex == position;
        });
        const bool loaded = loadZeros(*tab, count);
        if (loaded || listed != count) {
            devices_.rebuildDisplayList();
            devices_.refreshLeftPanel();
        }
        const std::vector<ChannelModel> snapshot = tab->session->channelSnapshot();
        const bool current = devices_.tabs().currentId() == tab->id;
        if (tab->recorder)
            record(*tab, current);
        tab->measurements.feedFrame(snapshot, tab->session->sampleIntervalUs());
        if (current && devices_.measureBar().frameChanged(*tab))
            devices_.refreshMeasureBar();
    }
    // XY channels fed by this tab take its new pairs; the set's own measurement may change.
    VirtualChannelSet& set = devices_.virtualSet();
    set.appendXy(tab->id);
    if (set.measurementChanged(devices_.tabs().currentId()))
        devices_.refreshMeasureBar();
    devices_.view().repaintWaveform();
}

void FrameRouter::record(DeviceTab& tab, bool current) {
    // Every update since the last message, each once: the screen may hold several of them, or
    // (in continuous mode) samples already written.
    for (const std::vector<ChannelModel>& update : tab.session->takeUpdates()) {
        const std::wstring notice =
            Recording::appendFrame(*tab.recorder, update, tab.recordChannel);
        if (!notice.empty()) {
            // The file could not be written: the recording ends with what reached it.
            tab.recorder.reset();
            tab.session->keepUpdates(false);
            devices_.showNotice(notice);
            devices_.refreshLeftPanel();
            if (current)
                devices_.refreshMeasureBar();
            return;
        }
    }
    if (current)
        devices_.view().showRecording(true, tab.recorder->rows());
}

bool FrameRouter::loadZeros(DeviceTab& tab, std::int32_t channelCount) {
    if (tab.zeroLoaded)
        return false;
    const std::int32_t number = tab.session->deviceNumber();
    if (number == 0 || channelCount <= 0)
        return false;
    tab.zeroLoaded = true;
    for (const auto& [channel, zero] : devices_.settings().zeroPositions(number, channelCount))
        tab.zeroPositions[channel] = zero;
    return true;
}

}  // namespace zivra
