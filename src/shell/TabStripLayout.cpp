// Pure functions; run on the user-interface thread.
#include "shell/TabStripLayout.h"

#include <algorithm>

#include "ui/Dpi.h"

namespace zivra {

TabStripLayout TabStripLayout::compute(const PixelRect& strip, unsigned dpi,
                                       const std::vector<std::int32_t>& tabIds, bool virtualTab) {
    TabStripLayout layout;
    if (strip.isEmpty())
        return layout;
    // Every size below is a DIP constant scaled to the given dpi.
    const auto s = [&](int dip) { return scaleForDpi(dip, dpi); };
    const int height = s(kTabHeightDip);
    const int top = strip.top + (strip.height() - height) / 2;
    const int usableRight = strip.right - s(kGapDip);
    int x = strip.left + s(kGapDip);

    std::vector<std::int32_t> ids = tabIds;
    if (virtualTab)
        ids.push_back(0);
    // At a scale of one with a strip from 0 to 500, tabs take 8–188 and 196–376, and a third is
    // cut to 384–492 (108 ≥ 48). A fourth would be −8 wide, which ends the loop. The virtual tab
    // comes last, so it is the first to be dropped.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int right = std::min(x + s(kTabWidthDip), usableRight);
        if (right - x < s(kMinTabDip))
            break;
        StripTab tab;
        tab.id = ids[i];
        tab.rect = {x, top, right, top + height};
        // Only the final entry is the virtual tab, and only when one was appended.
        const bool isVirtual = virtualTab && i + 1 == ids.size();
        if (!isVirtual) {
            // For a tab ending at 188, the box spans 166–182 and is centred vertically in the tab.
            const int boxRight = right - s(kCloseInsetDip);
            const int boxTop = top + (height - s(kCloseDip)) / 2;
            tab.closeBox = {boxRight - s(kCloseDip), boxTop, boxRight, boxTop + s(kCloseDip)};
        }
        layout.tabs.push_back(tab);
        x = right + s(kGapDip);
    }
    return layout;
}

StripHit TabStripLayout::hitTest(int x, int y) const {
    for (const StripTab& tab : tabs) {
        // Close boxes are tested first, so a click on one wins over the tab it sits in.
        if (!tab.closeBox.isEmpty() && tab.closeBox.contains(x, y))
            return {tab.id, true};
    }
    for (const StripTab& tab : tabs) {
        if (tab.id != 0 && tab.rect.contains(x, y))
            return {tab.id, false};
    }
    for (const StripTab& tab : tabs) {
        if (tab.id == 0 && tab.rect.contains(x, y))
            return {0, false};
    }
    // A miss returns the default hit, id -1 with no close box.
    return {};
}

}  // namespace zivra
