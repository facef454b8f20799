#pragma once
// Used on the user-interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "capture/CsvRecorder.h"
#include "common/DeviceKey.h"
#include "engine/DeviceMeasurements.h"
#include "engine/LevelLimitControl.h"
#include "shell/SessionHandle.h"

namespace zivra {

// One open device: how it was reached, its session, and the settings the user made for it.
// Lives from openTab to closeTab; survives its session going from Ready to Failed and back.
struct DeviceTab {
    std::int32_t id = 0;  // unique for the process lifetime
    DeviceKey key;
    std::shared_ptr<SessionHandle> session;

    std::vector<bool> acCoupled;  // true where the user chose AC coupling
    std::int32_t triggerLevelMv = 0;
    std::int32_t triggerPos = 300;  // 0..600
    std::int32_t triggerMode = 0;   // 0 auto, 1 normal, 2 single
    std::int32_t triggerEdge = 0;   // 0 rising, 1 falling, 2 both
    std::int32_t triggerChannel = 0;
    bool triggerPushed = false;  // mode, edge and source sent on the current connection
    bool running = true;
    std::int32_t framesLastSecond = 0;
    std::int32_t frameCounter = 0;

    // The limit channel, its limits and the range they were last sent for.
    LevelLimitControl limits;
    // A PWM tracker per channel, the measured channel, its switches and its last levels.
    DeviceMeasurements measurements;

    std::int32_t recordChannel = 0;
    std::unique_ptr<CsvRecorder> recorder;  // while recording

    std::int32_t cursorMode = 0;  // 0 off, 1 time, 2 voltage
    std::int32_t cursorChannel = 0;

    std::map<std::int32_t, std::int32_t> zeroPositions;  // chosen by the user
    bool zeroLoaded = false;

    bool sessionReady() const { return session && session->isReady(); }
};

}  // namespace zivra
