#pragma once
// Value types; built and read on the user-interface thread (the panel keeps its own copy).
//
// What the left panel shows, as the main window hands it over, and the actions its clicks
// report. The numbers of the actions are fixed: the main window's reactions are keyed on them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/SynthSource.h"
#include "shell/DeviceListEntry.h"

namespace zivra {

enum class LeftPanelAction : std::int32_t {
    None = 0,
    RefreshDevices = 1,
    ConnectToggle = 2,
    DeviceRow = 3,        // never reported; a double click reports the row's key instead
    ExpandChannel = 4,    // never reported; folds or unfolds the coupling choice
    CouplingDC = 5,       // channel
    CouplingAC = 6,       // channel
    RangeUp = 7,          // channel
    RangeDown = 8,        // channel
    ToggleChannel = 9,    // channel
    TriggerLevelUp = 10,  // trigger channel
    TriggerLevelDown = 11,
    TriggerChannelSelect = 12,  // channel
    TriggerAuto = 13,
    TriggerNormal = 14,
    TriggerSingle = 15,
    EdgeRising = 16,
    EdgeFalling = 17,
    EdgeBoth = 18,
    TimebaseUp = 19,
    TimebaseDown = 20,
    LimitSource = 21,  // channel
    UpperLimitToggle = 22,
    UpperLimitUp = 23,
    UpperLimitDown = 24,
    LowerLimitToggle = 25,
    LowerLimitUp = 26,
    LowerLimitDown = 27,
    MeasureSource = 28,  // channel
    MeasurePwm = 29,
    MeasurePeakToPeak = 30,
    MeasureMean = 31,
    CursorSource = 32,  // channel
    CursorOff = 33,
    CursorTime = 34,
    CursorVoltage = 35,
    RecordSource = 36,  // channel
    ChooseRecordDir = 37,
    RecordToggle = 38,
    LoadRecording = 39,
    CloseRecording = 40,
    SynthSourceA = 41,    // option index
    SynthSourceB = 42,    // option index
    SynthOperation = 43,  // operation index 0..3
    SynthAdd = 44,
    SynthRemove = 45,  // virtual-set index
    XySourceX = 46,    // option index
    XySourceY = 47,    // option index
    XyAdd = 48,
    XyRemove = 49,  // virtual-set index
};

// One channel row of the current source.
struct LeftPanelChannel {
    std::wstring name;
    std::uint32_t color = 0xFFFFFFFF;  // ARGB
    std::int32_t rangeIndex = 6;
    bool acCoupled = false;
    bool visible = true;
};

// A selectable input of a synthesized or XY channel.
struct SourceOption {
    std::wstring label;
    SynthSource source;
};

struct LeftPanelModel {
    std::vector<DeviceListEntry> devices;
    std::vector<LeftPanelChannel> channels;
    double timePerDivUs = 0.0;
    double sampleRateHz = 0.0;  // 0 when unknown
    std::int32_t triggerChannel = 0;
    std::int32_t triggerMode = 0;  // 0 auto, 1 normal, 2 single
    std::int32_t triggerEdge = 0;  // 0 rising, 1 falling, 2 both
    std::int32_t triggerLevelMv = 0;
    bool deviceReady = false;
    std::int32_t limitChannel = 0;
    bool upperOn = false;
    bool lowerOn = false;
    bool upperExceeded = false;
    bool lowerExceeded = false;
    std::int32_t upperMv = 0;
    std::int32_t lowerMv = 0;
    std::int32_t measureChannel = 0;
    bool pwmOn = false;
    bool peakToPeakOn = false;
    bool meanOn = false;
    std::int32_t cursorMode = 0;  // 0 off, 1 time, 2 voltage
    std::int32_t cursorChannel = 0;
    std::int32_t recordChannel = 0;
    std::wstring recordDir;  // empty: the default folder
    bool recording = false;
    std::wstring loadedFile;  // empty: none
    bool fileLoaded = false;
    // The virtual channel set is the current source (it has entries and no device tab is
    // current).
    bool virtualCurrent = false;
    std::vector<SourceOption> synthSources;
    std::int32_t synthA = 0;
    std::int32_t synthB = 0;
    std::int32_t synthOp = 0;
    std::vector<std::wstring> synthLabels;
    std::vector<std::int32_t> synthIndices;
    std::vector<SourceOption> xySources;
    std::int32_t xyX = 0;
    std::int32_t xyY = 0;
    std::vector<std::wstring> xyLabels;
    std::vector<std::int32_t> xyIndices;
};

// Whether a button of this action takes clicks for this model (a disabled one is drawn dim).
bool leftPanelActionEnabled(const LeftPanelModel& model, LeftPanelAction action);

}  // namespace zivra
