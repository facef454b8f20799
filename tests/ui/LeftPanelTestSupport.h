#pragma once
// Used on the test's thread only.

#include <algorithm>
#include <string>

#include "ui/LeftPanelScene.h"

namespace zivra::test {

// A ready two-channel device (CH1 shown, DC; CH2 hidden, AC) with two device rows, five
// sources for the synthesized and XY cards and one synthesized channel.
inline LeftPanelModel readyModel() {
    LeftPanelModel m;
    DeviceListEntry online;
    online.key = {L"usb", L"USB\\VID_0483&PID_5740\\1"};
    online.name = L"Scope · ID 7";
    online.status = L"USB";
    online.online = true;
    online.connected = true;
    DeviceListEntry offline;
    offline.key = {L"cloud", L"12"};
    offline.name = L"";
    offline.status = L"云端";
    m.devices = {online, offline};
    m.channels = {{L"CH1", 0xFF2196F3, 6, false, true}, {L"CH2", 0xFFE8B33A, 9, true, false}};
    m.timePerDivUs = 1000.0;
    m.sampleRateHz = 50000.0;
    m.deviceReady = true;
    m.upperMv = 1500;
    m.lowerMv = -200;
    for (int i = 0; i < 5; ++i) {
        const SourceOption option{L"Scope·CH" + std::to_wstring(i + 1), {1, i}};
        m.synthSources.push_back(option);
        m.xySources.push_back(option);
    }
    m.synthLabels = {L"合成1\u3000CH1 + CH2"};
    m.synthIndices = {0};
    return m;
}

inline const PanelHit* findHit(const LeftPanelScene& scene, LeftPanelAction action,
                               std::int32_t argument = -1) {
    const auto it = std::find_if(scene.hits.begin(), scene.hits.end(), [&](const PanelHit& h) {
        return h.action == action && h.argument == argument;
    });
    return it == scene.hits.end() ? nullptr : &*it;
}

inline const PanelText* findText(const LeftPanelScene& scene, const std::wstring& text) {
    const auto it = std::find_if(scene.texts.begin(), scene.texts.end(),
                                 [&](const PanelText& t) { return t.text == text; });
    return it == scene.texts.end() ? nullptr : &*it;
}

inline const PanelButton* findButton(const LeftPanelScene& scene, LeftPanelAction action,
                                     std::int32_t argument = -1) {
    const auto it =
        std::find_if(scene.buttons.begin(), scene.buttons.end(), [&](const PanelButton& b) {
            const PanelHit& h = scene.hits[static_cast<std::size_t>(b.hit)];
            return h.action == action && h.argument == argument;
        });
    return it == scene.buttons.end() ? nullptr : &*it;
}

inline int centreX(const PixelRect& r) {
    return (r.left + r.right) / 2;
}
inline int centreY(const PixelRect& r) {
    return (r.top + r.bottom) / 2;
}

}  // namespace zivra::test
