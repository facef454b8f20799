// Pure function; runs on the user-interface thread.
#include "shell/MainLayout.h"

#include <algorithm>

#include "ui/Dpi.h"

namespace zivra {

// Stacks the parts from the edges inward: the top bar at the top, the status line at the bottom,
// the measure bar above it, the diagnostics strip above that, and the main area in between. At 96
// DPI with h = 800, the status line is 774–800, the measure bar 710–774, diagnostics 682–710 (or
// 710–710 when hidden), and the main area 48–682.
MainLayout MainLayout::compute(const MainLayoutInputs& in) {
    MainLayout l;
    // The default layout is returned with valid left false.
    if (in.width <= 0 || in.height <= 0)
        return l;
    l.valid = true;
    const auto s = [&](int dip) { return scaleForDpi(dip, in.dpi); };
    const int w = in.width;
    const int h = in.height;

    l.topBar = {0, 0, w, s(kTopBarDip)};
    l.statusLine = {0, h - s(kStatusDip), w, h};
    l.measureBar = {0, l.statusLine.top - s(kMeasureBarDip), w, l.statusLine.top};
    if (in.diagnosticsShown) {
        l.diagnostics = {0, l.measureBar.top - s(kDiagnosticsDip), w, l.measureBar.top};
    } else {
        l.diagnostics = {0, l.measureBar.top, w, l.measureBar.top};
    }
    l.mainArea = {0, l.topBar.bottom, w, l.diagnostics.top};

    // Half the window at most, but never below the minimum: a narrow window keeps a usable
    // panel and gives up plot width instead.
    int left = s(in.leftPanelWidthDip);
    // The order of clamps decides the result: at 96 DPI, w = 400 and 300 DIP give min(300, 200) =
    // 200, then max(200, 240) = 240, then min(240, 420) = 240. A 500 DIP setting on a wide window
    // ends at 420.
    left = std::min(left, w / 2);
    left = std::max(left, s(kMinLeftDip));
    left = std::min(left, s(kMaxLeftDip));
    l.leftPanel = {0, l.mainArea.top, left, l.mainArea.bottom};
    l.splitter = {left, l.mainArea.top, left + s(kSplitterDip), l.mainArea.bottom};

    // With a 0-high strip, the waveform starts right at the main area's top.
    const int stripHeight = (in.tabsExist && !in.pageShown) ? s(kTabStripDip) : 0;
    l.tabStrip = {l.splitter.right, l.mainArea.top, w, l.mainArea.top + stripHeight};
    l.waveform = {l.splitter.right, l.tabStrip.bottom, w, l.mainArea.bottom};
    l.page = {l.splitter.right, l.topBar.bottom, w, l.mainArea.bottom};

    // The button is right-aligned inside the status line; at 96 DPI with w = 1000 it spans
    // 940–988.
    const int buttonRight = w - s(kDiagButtonMarginDip);
    l.diagButton = {buttonRight - s(kDiagButtonDip), l.statusLine.top, buttonRight,
                    l.statusLine.bottom};
    return l;
}

}  // namespace zivra
