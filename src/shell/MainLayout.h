#pragma once
// Pure function; called on the user-interface thread.
//
// Where the main window's parts go for a client size and DPI. All constants are
// device-independent pixels scaled with the window's DPI as MulDiv does.

#include <cstdint>

#include "shell/PixelRect.h"

namespace zivra {

struct MainLayoutInputs {
    int width = 0;  // client size in pixels
    int height = 0;
    unsigned dpi = 96;
    int leftPanelWidthDip = 300;
    bool diagnosticsShown = false;
    // At least one device tab exists or the virtual channel set is not empty.
    bool tabsExist = false;
    // The firmware or the settings page is shown.
    bool pageShown = false;
};

struct MainLayout {
    static constexpr int kTopBarDip = 48;
    static constexpr int kStatusDip = 26;
    static constexpr int kMeasureBarDip = 64;
    static constexpr int kDiagnosticsDip = 28;
    static constexpr int kMinLeftDip = 240;
    static constexpr int kMaxLeftDip = 420;
    static constexpr int kSplitterDip = 6;
    static constexpr int kTabStripDip = 32;
    static constexpr int kDiagButtonDip = 48;
    static constexpr int kDiagButtonMarginDip = 12;

    bool valid = false;  // false while the client area is 0 wide or high
    PixelRect topBar;
    PixelRect mainArea;
    PixelRect leftPanel;
    PixelRect splitter;
    PixelRect tabStrip;  // 0 high when there is nothing to show in it
    PixelRect waveform;
    PixelRect page;  // where the firmware and settings pages go
    PixelRect measureBar;
    PixelRect statusLine;
    PixelRect diagnostics;  // empty while hidden
    PixelRect diagButton;

    static MainLayout compute(const MainLayoutInputs& in);
};

}  // namespace zivra
