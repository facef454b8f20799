// Runs on the user-interface thread only.
#include "shell/FramePointer.h"

#include <algorithm>

#include "ui/Dpi.h"

namespace zivra {

void FramePointer::setLayout(const MainLayout& layout, const TabStripLayout& strip, unsigned dpi) {
    layout_ = layout;
    strip_ = strip;
    // A DPI of 0 is treated as 96, which keeps the drag conversion from dividing by zero.
    dpi_ = dpi ? dpi : 96;
}

FramePointer::Down FramePointer::buttonDown(int x, int y, std::int32_t currentTabId) {
    Down down;
    const StripHit hit = strip_.hitTest(x, y);
    // Checks run in order: close box, tab, composite tab, splitter, anything else. A negative id
    // means no tab was hit.
    if (hit.id > 0 && hit.closeBox) {
        down.click = Click::CloseTab;
        down.tabId = hit.id;
    } else if (hit.id > 0) {
        down.click = hit.id == currentTabId ? Click::None : Click::SelectTab;
        down.tabId = hit.id;
    } else if (hit.id == 0) {
        down.click = Click::VirtualTab;
        down.tabId = 0;
    } else if (layout_.splitter.contains(x, y)) {
        dragging_ = true;
        // The offset keeps the splitter's edge under the same point of the pointer, so it does not
        // jump.
        dragOffset_ = x - layout_.splitter.left;
        down.click = Click::SplitterDrag;
    } else {
        // Only a press on the diagnostics button is remembered; the toggle waits for the release.
        pressed_ = layout_.diagButton.contains(x, y) ? Part::DiagButton : Part::None;
        down.click = Click::PassOn;
        down.invalidateStatus = true;
    }
    return down;
}

FramePointer::Move FramePointer::move(int x, int y) {
    Move m;
    // The first move after a leave asks the caller to start leave tracking again.
    if (!tracking_) {
        tracking_ = true;
        m.startTracking = true;
    }
    if (dragging_) {
        // Pixels are converted to device-independent width and clamped; for example, x 403 with
        // offset 3 at 192 DPI gives 200. A relayout is asked only on change.
        const int width = std::clamp(mulDiv(x - dragOffset_, 96, static_cast<int>(dpi_)),
                                     MainLayout::kMinLeftDip, MainLayout::kMaxLeftDip);
        if (width != leftWidthDip_) {
            leftWidthDip_ = width;
            m.relayout = true;
        }
        // While dragging, hover is not updated and the move is not passed on.
        return m;
    }
    Part part = Part::None;
    if (layout_.diagButton.contains(x, y)) {
        part = Part::DiagButton;
    } else if (layout_.splitter.contains(x, y)) {
        part = Part::Splitter;
    }
    if (part != hover_) {
        hover_ = part;
        m.invalidateStatus = true;
    }
    const StripHit hit = strip_.hitTest(x, y);
    const std::int32_t close = hit.closeBox ? hit.id : -1;
    if (hit.id != hoveredTab_ || close != hoveredClose_) {
        hoveredTab_ = hit.id;
        hoveredClose_ = close;
        m.invalidateTabStrip = true;
    }
    m.passOn = true;
    return m;
}

FramePointer::Up FramePointer::buttonUp(int x, int y) {
    Up up;
    if (dragging_) {
        dragging_ = false;
        up.releaseCapture = true;
        return up;
    }
    const Part was = pressed_;
    pressed_ = Part::None;
    up.invalidateStatus = true;
    // Diagnostics toggle only when both the press and the release fell on the button.
    up.toggleDiagnostics = was == Part::DiagButton && layout_.diagButton.contains(x, y);
    return up;
}

FramePointer::Leave FramePointer::leave() {
    Leave l;
    tracking_ = false;
    if (hover_ != Part::None) {
        hover_ = Part::None;
        l.invalidateStatus = true;
    }
    if (hoveredTab_ != -1 || hoveredClose_ != -1) {
        hoveredTab_ = -1;
        hoveredClose_ = -1;
        l.invalidateTabStrip = true;
    }
    return l;
}

bool FramePointer::sizingCursor(int x, int y) const {
    // Where the diagnostics button overlaps the splitter, the button wins.
    return layout_.splitter.contains(x, y) && !layout_.diagButton.contains(x, y);
}

FramePointer::WheelTarget FramePointer::wheelTarget(int x, int y, bool firmwarePageShown) const {
    // The waveform does not take the wheel while the firmware page covers it.
    if (layout_.waveform.contains(x, y) && !firmwarePageShown)
        return WheelTarget::Waveform;
    if (layout_.leftPanel.contains(x, y))
        return WheelTarget::LeftPanel;
    return WheelTarget::Default;
}

}  // namespace zivra
