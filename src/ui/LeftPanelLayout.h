#pragma once
// Runs on the user-interface thread only.
//
// Lays the left panel's ten cards out for a model at a client width and DPI: device list,
// channels (with the one unfolded coupling choice), time base, cursors, trigger, measurements,
// level limits, recording and playback, synthesized and XY channels.

#include <cstdint>

#include "ui/LeftPanelScene.h"

namespace zivra {

struct LeftPanelLayoutInput {
    int width = 0;  // client width in pixels
    unsigned dpi = 96;
    std::int32_t expandedChannel = -1;  // the channel whose coupling choice is unfolded
};

// Nothing is laid out (an empty scene) when the cards would be 80 pixels wide or less.
LeftPanelScene layoutLeftPanel(const LeftPanelModel& model, const LeftPanelLayoutInput& input,
                               PanelTextMeasurer& measurer);

}  // namespace zivra
