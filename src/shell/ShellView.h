#pragma once
// Called on the user-interface thread only.
//
// What the controllers ask of the window side: hand data to the views and repaint what
// changed. The main window implements it over its child windows; tests record the calls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ChannelListProvider.h"
#include "engine/DisplayChannel.h"
#include "engine/LevelLimitChannel.h"
#include "engine/MeasureCards.h"
#include "shell/SessionHandle.h"

namespace zivra {

// One source of the waveform view: a device tab (id > 0, with its session) or the virtual
// channel set (id 0, with its channel provider).
struct ViewSourceRef {
    std::int32_t id = 0;
    std::shared_ptr<SessionHandle> session;
    const ChannelListProvider* provider = nullptr;
};

class ShellView {
  public:
    virtual ~ShellView() = default;

    // Waveform view.
    virtual void setSources(const std::vector<ViewSourceRef>& sources,
                            const std::vector<DisplayChannel>& displayList) = 0;
    virtual void setCurrentSource(std::int32_t id) = 0;
    virtual void setTriggerLevel(std::int32_t millivolts) = 0;
    virtual void setTriggerPosition(std::int32_t position) = 0;
    virtual void setTriggerChannel(std::int32_t channel) = 0;
    virtual void setCursor(std::int32_t mode, std::int32_t channel) = 0;
    // One entry per channel of the current device; only the limit channel's is filled in.
    virtual void setLevelLimits(const std::vector<LevelLimitChannel>& limits) = 0;
    // New data or settings: repaint on the view's next timer tick.
    virtual void repaintWaveform() = 0;

    // Main window.
    virtual void relayout() = 0;
    virtual void statusChanged(bool statusLine, bool diagnostics) = 0;
    virtual void tabStripChanged() = 0;
    // The left panel shows the device list and the current tab's settings: rebuild its model.
    virtual void leftPanelChanged() = 0;
    virtual void topBarDeviceState(bool ready, bool running) = 0;
    virtual void showMeasureCards(const MeasureCardList& cards) = 0;
    // The measurement bar's recording indicator (the current tab's rows) and the position of
    // the loaded recording ("" when none).
    virtual void showRecording(bool recording, std::int64_t points) = 0;
    virtual void showPlaybackPosition(const std::wstring& text) = 0;
};

}  // namespace zivra
