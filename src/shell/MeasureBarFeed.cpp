// Runs on the user-interface thread only.
#include "shell/MeasureBarFeed.h"

#include <string>

#include "shell/DeviceController.h"

namespace zivra {

void MeasureBarFeed::takeCursorCards(std::vector<MeasureCard> cards, std::int32_t currentTab) {
    // The cards are kept with the tab that was current, so the card builder can tell whether they
    // still belong to the current tab.
    cursorCards_ = std::move(cards);
    cursorCardsTab_ = currentTab;
}

void MeasureBarFeed::clearCursorCards() {
    cursorCards_.clear();
    cursorCardsTab_ = kNoTab;
}

// Both checks run without short-circuiting, so each cache is updated. A measurement that is
// switched off, or PWM without a measured tracker, leaves its cached shown value untouched.
bool MeasureBarFeed::frameChanged(const DeviceTab& tab) {
    const DeviceMeasurements& m = tab.measurements;
    bool changed = false;
    if (m.switches.levelsOn()) {
        const ShownMeasurement shown = shownLevels(tab.id, m.levels());
        if (shown != shownLevels_) {
            shownLevels_ = shown;
            changed = true;
        }
    }
    if (m.switches.pwmOn) {
        if (const PwmTracker* tracker = m.measuredTracker()) {
            const ShownMeasurement shown = shownPwm(tab.id, *tracker);
            if (shown != shownPwm_) {
                shownPwm_ = shown;
                changed = true;
            }
        }
    }
    return changed;
}

MeasureCardList MeasureBarFeed::build(const DeviceController& devices) {
    MeasureCardInputs in;
    in.currentTab = devices.tabs().currentId();
    in.pageShown = devices.firmwarePageShown || devices.settingsPageShown;
    in.cursorCards = cursorCards_;
    in.cursorCardsTab = cursorCardsTab_;
    std::vector<std::wstring> names;
    // in.device stays unset when there is no current tab or it has no session.
    DeviceMeasureView device;
    if (const DeviceTab* tab = devices.tabs().current(); tab && tab->session) {
        const std::int32_t count = tab->session->channelCount();
        // Channel names are fetched by index, from 0 to channelCount - 1.
        for (std::int32_t i = 0; i < count; ++i)
            names.push_back(tab->session->channelName(i));
        device = tab->measurements.view(names);
        // in.device and in.virtualEntries refer to locals of this function, so they are only used
        // within the buildMeasureCards call.
        in.device = &device;
    }
    in.virtualSwitches = devices.virtualSet().measure;
    const std::vector<ChannelModel> entries = devices.virtualSet().measuredEntries();
    in.virtualEntries = entries;
    MeasureCardList list = buildMeasureCards(in);
    // The builder reports when the stored cursor cards no longer apply, and they are dropped here.
    if (list.dropCursorCards)
        clearCursorCards();
    return list;
}

}  // namespace zivra
