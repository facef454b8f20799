#pragma once
// Pure functions; called on the user-interface thread.
//
// Tabs of the tab strip: 180 wide, 24 high, 8 apart from 8 inside the strip's left edge; a tab
// cut below 48 by the strip's usable width is not laid out, nor is any after it. Each device
// tab has a 16 x 16 close box; the virtual tab ("复合设备") follows without one.

#include <cstdint>
#include <vector>

#include "shell/PixelRect.h"

namespace zivra {

struct StripTab {
    std::int32_t id = 0;  // 0 for the virtual tab
    PixelRect rect;
    PixelRect closeBox;  // empty for the virtual tab
};

struct StripHit {
    std::int32_t id = -1;  // -1 nothing, 0 the virtual tab, else a device tab
    bool closeBox = false;

    friend bool operator==(const StripHit&, const StripHit&) = default;
};

struct TabStripLayout {
    static constexpr int kTabWidthDip = 180;
    static constexpr int kTabHeightDip = 24;
    static constexpr int kGapDip = 8;
    static constexpr int kMinTabDip = 48;
    static constexpr int kCloseDip = 16;
    static constexpr int kCloseInsetDip = 6;

    std::vector<StripTab> tabs;  // laid-out device tabs, then the virtual tab when shown

    static TabStripLayout compute(const PixelRect& strip, unsigned dpi,
                                  const std::vector<std::int32_t>& tabIds, bool virtualTab);
    // Close boxes first, then tabs, then the virtual tab.
    StripHit hitTest(int x, int y) const;
};

}  // namespace zivra
