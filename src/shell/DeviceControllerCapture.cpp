// Runs on the user-interface thread only.
//
// The device controller's recording and playback: a tab's recording started and stopped with
// their notices, and what follows when the loaded recording's window moves.
#include "capture/Playback.h"
#include "capture/Recording.h"
#include "shell/DeviceController.h"

namespace zivra {

void DeviceController::playbackMoved() {
    virtualSet_.refillXy();
    const PlaybackFile* file = virtualSet_.playback();
    c_.view.showPlaybackPosition(file ? playbackPositionText(*file) : std::wstring());
    c_.view.repaintWaveform();
    refreshMeasureBar();
}

void DeviceController::startRecording(DeviceTab& tab) {
    if (!tab.session)
        return;
    const SessionHandle& s = *tab.session;
    RecordDevice device;
    device.ready = s.isReady();
    device.name = s.name();
    device.deviceNumber = s.deviceNumber();
    device.sampleIntervalUs = s.sampleIntervalUs();
    if (device.ready)
        device.channels = s.channelSnapshot();
    RecordStart start = Recording::start(device, tab.recordChannel, panel.recordDir);
    if (!start.recorder) {
        showNotice(start.notice);
        return;
    }
    tab.recorder = std::move(start.recorder);
    tab.session->keepUpdates(true);
}

void DeviceController::stopRecording(DeviceTab& tab) {
    if (!tab.recorder)
        return;
    const std::wstring notice = Recording::stop(*tab.recorder);
    tab.recorder.reset();
    if (tab.session)
        tab.session->keepUpdates(false);
    showNotice(notice);
}

}  // namespace zivra
