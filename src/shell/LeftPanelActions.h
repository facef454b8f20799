#pragma once
// Runs on the user-interface thread only.
//
// The main window's reaction to each left-panel action: one function per action, applied to
// the current device tab (settings and the Set messages its session sends), to the device list,
// or, through VirtualActions, to the recording, the playback and the virtual channel set. Every
// change ends in refreshLeftPanel, so the panel shows what was applied.

#include <cstdint>

#include "engine/LevelLimitControl.h"
#include "shell/DeviceController.h"
#include "shell/PanelHost.h"
#include "shell/VirtualActions.h"
#include "ui/LeftPanelModel.h"

namespace zivra {

class LeftPanelActions {
  public:
    LeftPanelActions(DeviceController& devices, PanelHost& host)
        : devices_(devices), virtual_(devices, host) {}

    // Dispatches one reported action; values without a reaction (0, 3, 4, unknown) do nothing.
    void apply(LeftPanelAction action, std::int32_t argument);

    // Device tab settings. Each does nothing without a current tab that has a session.
    void setCoupling(std::int32_t channel, bool ac);
    void stepRange(std::int32_t channel, bool up);
    void toggleChannel(std::int32_t channel);
    void stepTriggerLevel(std::int32_t deltaMv);
    void selectTriggerChannel(std::int32_t channel);
    void setTriggerMode(std::int32_t mode);
    void setTriggerEdge(std::int32_t edge);
    void stepTimebase(bool up);
    void chooseLimitChannel(std::int32_t channel);
    void applyLimit(LevelLimitControl::Action action);
    void chooseRecordChannel(std::int32_t channel);

    // Measurements and cursors: of the virtual channel set while it is the current source,
    // else of the current device tab.
    enum class Measurement { Pwm, PeakToPeak, Mean };
    void chooseMeasureChannel(std::int32_t channel);
    void toggleMeasurement(Measurement which);
    void chooseCursorChannel(std::int32_t channel);
    void setCursorMode(std::int32_t mode);

    VirtualActions& virtualActions() { return virtual_; }

  private:
    DeviceTab* currentTab() const;

    DeviceController& devices_;
    VirtualActions virtual_;
};

}  // namespace zivra
