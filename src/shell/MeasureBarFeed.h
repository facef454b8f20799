#pragma once
// Runs on the user-interface thread only.
//
// What the measurement bar shows: the cursor cards the waveform view last reported, then the
// measurements of the current source. Keeps the last values shown at the bar's resolution, so
// that a data frame rebuilds the cards only when a shown value changed.

#include <cstdint>
#include <vector>

#include "engine/MeasureCard.h"
#include "engine/MeasureCards.h"

namespace zivra {

class DeviceController;
struct DeviceTab;

class MeasureBarFeed {
  public:
    // The view's cursor cards after a paint, for the tab that was current then.
    void takeCursorCards(std::vector<MeasureCard> cards, std::int32_t currentTab);
    // After a frame of the current tab: true when a shown value changed.
    bool frameChanged(const DeviceTab& tab);
    // Builds the card list from the controller's current state.
    MeasureCardList build(const DeviceController& devices);
    void clearCursorCards();

  private:
    std::vector<MeasureCard> cursorCards_;
    std::int32_t cursorCardsTab_ = kNoTab;
    ShownMeasurement shownLevels_;
    ShownMeasurement shownPwm_;
};

}  // namespace zivra
