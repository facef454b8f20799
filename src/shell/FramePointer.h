#pragma once
// Used on the user-interface thread only.
//
// The main window's own pointer handling over its layout: the tab strip's clicks and hover,
// the splitter drag that sets the left panel's width, the diagnostics button, the cursor shape
// and where the wheel goes. Each handler returns what the window must do.

#include <cstdint>

#include "shell/MainLayout.h"
#include "shell/TabStripLayout.h"

namespace zivra {

class FramePointer {
  public:
    enum class Part { None = 0, DiagButton = 1, Splitter = 2 };
    enum class Click { None, CloseTab, SelectTab, VirtualTab, SplitterDrag, PassOn };
    enum class WheelTarget { Waveform, LeftPanel, Default };

    struct Down {
        Click click = Click::None;
        std::int32_t tabId = -1;
        bool invalidateStatus = false;
    };
    struct Move {
        bool startTracking = false;
        bool relayout = false;  // the left panel width changed
        bool invalidateStatus = false;
        bool invalidateTabStrip = false;
        bool passOn = false;
    };
    struct Up {
        bool releaseCapture = false;
        bool invalidateStatus = false;
        bool toggleDiagnostics = false;
    };
    struct Leave {
        bool invalidateStatus = false;
        bool invalidateTabStrip = false;
    };

    // The layouts the pointer is tested against; set after every relayout.
    void setLayout(const MainLayout& layout, const TabStripLayout& strip, unsigned dpi);

    Down buttonDown(int x, int y, std::int32_t currentTabId);
    Move move(int x, int y);
    Up buttonUp(int x, int y);
    Leave leave();
    bool sizingCursor(int x, int y) const;
    WheelTarget wheelTarget(int x, int y, bool firmwarePageShown) const;

    int leftPanelWidthDip() const { return leftWidthDip_; }
    bool dragging() const { return dragging_; }
    Part hoverPart() const { return hover_; }
    std::int32_t hoveredTab() const { return hoveredTab_; }
    std::int32_t hoveredClose() const { return hoveredClose_; }

  private:
    MainLayout layout_;
    TabStripLayout strip_;
    unsigned dpi_ = 96;
    int leftWidthDip_ = 300;
    bool dragging_ = false;
    int dragOffset_ = 0;
    bool tracking_ = false;
    Part hover_ = Part::None;
    Part pressed_ = Part::None;
    std::int32_t hoveredTab_ = -1;
    std::int32_t hoveredClose_ = -1;
};

}  // namespace zivra
