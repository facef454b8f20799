// Runs on the user-interface thread only.
#include "shell/FrameRouter.h"

#include <algorithm>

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
        // The recorder takes the record channel here once recording exists.
        const std::vector<ChannelModel> snapshot = tab->session->channelSnapshot();
        tab->measurements.feedFrame(snapshot, tab->session->sampleIntervalUs());
        if (devices_.tabs().currentId() == tab->id && devices_.measureBar().frameChanged(*tab))
            devices_.refreshMeasureBar();
    }
    // The virtual channel set learns of the frame here (XY clouds, its own measurements).
    devices_.view().repaintWaveform();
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
