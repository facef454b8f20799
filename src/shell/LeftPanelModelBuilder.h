#pragma once
// Runs on the user-interface thread only.
//
// What the left panel shows, built from the main window's state after refreshLeftPanel brought
// the current tab up to date: the device list, the current source's channels and settings
// (a device tab, or the virtual channel set while no device tab is current), the recording and
// playback, and the synthesized and XY cards with their source list.

#include <cstdint>
#include <vector>

#include "ui/LeftPanelModel.h"

namespace zivra {

class DeviceController;

// Every channel of every tab with a session, in tab order ("title·channel"), then the loaded
// recording's channel.
std::vector<SourceOption> panelSourceOptions(const DeviceController& devices);

LeftPanelModel buildLeftPanelModel(const DeviceController& devices);

// An index kept inside 0..count-1; 0 when count is 0 or less.
std::int32_t clampIndex(std::int32_t index, std::int32_t count);

}  // namespace zivra
