// Runs on the user-interface thread only.
#include "ui/LeftPanelState.h"

#include <algorithm>

#include "ui/Dpi.h"

namespace zivra {

void LeftPanelState::setModel(LeftPanelModel model) {
    model_ = std::move(model);
    // A fold beyond the new channel count has no row left, so it is cleared: channel 3 unfolded
    // with two channels gives -1.
    if (expanded_ >= static_cast<std::int32_t>(model_.channels.size()))
        expanded_ = -1;
    relayout();
    // With no busy device nothing needs to blink, so the phase is forced on and any blinking texts
    // show steadily.
    if (!blinkWanted())
        blinkOn_ = true;
}

void LeftPanelState::resize(int width, int height, unsigned dpi) {
    // Empty or minimised sizes keep the last layout. A DPI of 0 is taken as 96.
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    dpi_ = dpi == 0 ? 96 : dpi;
    relayout();
}

void LeftPanelState::relayout() {
    // Layout waits for the first resize, since there is no width before then.
    if (width_ <= 0)
        return;
    scene_ = layoutLeftPanel(model_, {width_, dpi_, expanded_}, *measurer_);
    // Hover and press indices point into the old hits. Any past the new end are dropped, so
    // painting and release never index beyond hits.
    if (hovered_ >= static_cast<int>(scene_.hits.size()))
        hovered_ = -1;
    if (pressed_ >= static_cast<int>(scene_.hits.size()))
        pressed_ = -1;
    clampOffset();
}

int LeftPanelState::maxOffset() const {
    // Content 900 and height 600 give 300; content shorter than the client gives 0.
    return std::max(0, scene_.contentHeight - height_);
}

void LeftPanelState::clampOffset() {
    offset_ = std::clamp(offset_, 0, maxOffset());
}

void LeftPanelState::scrollBy(int pixels) {
    offset_ += pixels;
    clampOffset();
}

std::optional<LeftPanelState::Scrollbar> LeftPanelState::scrollbar() const {
    const int content = scene_.contentHeight;
    if (height_ <= 0 || content <= height_)
        return std::nullopt;
    const auto s = [this](int v) { return scaleForDpi(v, dpi_); };
    Scrollbar bar;
    bar.track = {width_ - s(1) - s(4), 0, width_ - s(1), height_};
    const auto client = static_cast<long long>(height_);
    // The thumb is as long as the visible fraction of the content, at least the scaled kMinThumb
    // and at most the client height. Height 600 with content 1200 gives 300. The 64-bit product
    // keeps the square from overflowing.
    const int thumb =
        std::min(height_, std::max(s(kMinThumb), static_cast<int>(client * client / content)));
    // Maps offset 0..maxOffset onto 0..height-thumb: offset 300 of 600 with a 300 thumb gives top
    // 150. The early return makes content minus height positive.
    const int top =
        static_cast<int>(static_cast<long long>(offset_) * (height_ - thumb) / (content - height_));
    bar.thumb = {bar.track.left, top, bar.track.right, top + thumb};
    return bar;
}

int LeftPanelState::hitAt(int x, int y) const {
    // Mouse y is in client coordinates; adding the offset converts it to content coordinates.
    return scene_.hitAt(x, y + offset_);
}

bool LeftPanelState::onScrollbar(int x) const {
    // The room right of the cards, a little wider than the drawn track so it can be hit.
    return x >= width_ - scaleForDpi(6, dpi_);
}

LeftPanelState::Effects LeftPanelState::mouseDown(int x, int y) {
    Effects e;
    // The strip only acts as a scrollbar while one is shown. Otherwise clicks there are hit-tested
    // like the rest of the panel.
    if (const auto bar = scrollbar(); bar && onScrollbar(x)) {
        if (y >= bar->thumb.top && y < bar->thumb.bottom) {
            dragging_ = true;
            // grab_ keeps the press point's place within the thumb, so the thumb does not jump
            // when the drag starts.
            grab_ = y - bar->thumb.top;
            e.capture = true;
        } else {
            // A click on the track above or below the thumb scrolls by one client height, clamped.
            scrollBy(y < bar->thumb.top ? -height_ : height_);
            e.repaint = true;
        }
        return e;
    }
    pressed_ = hitAt(x, y);
    // The mouse is captured only over an item, so the release still reaches the panel off the
    // window.
    e.capture = pressed_ >= 0;
    e.repaint = true;
    return e;
}

LeftPanelState::Effects LeftPanelState::mouseUp(int x, int y) {
    if (dragging_) {
        dragging_ = false;
        Effects e;
        e.release = true;
        return e;
    }
    return release(x, y);
}

LeftPanelState::Effects LeftPanelState::release(int x, int y) {
    Effects e;
    e.release = true;
    e.repaint = true;
    const int pressed = pressed_;
    pressed_ = -1;
    // A click counts only if the mouse is released over the same item it was pressed on; moving
    // off cancels it.
    if (pressed < 0 || hitAt(x, y) != pressed)
        return e;
    // A copy, because relayout below replaces scene_ and its hits.
    const PanelHit hit = scene_.hits[static_cast<std::size_t>(pressed)];
    if (!hit.enabled)
        return e;
    switch (hit.action) {
        case LeftPanelAction::None:
        case LeftPanelAction::DeviceRow:
            break;
        case LeftPanelAction::ExpandChannel:
            // Clicking the unfolded channel again folds it; clicking another channel moves the
            // fold there.
            expanded_ = expanded_ == hit.argument ? -1 : hit.argument;
            relayout();
            break;
        case LeftPanelAction::CouplingDC:
        case LeftPanelAction::CouplingAC:
            // Folded before the main window hears of it, so its refresh shows it folded.
            expanded_ = -1;
            relayout();
            e.action = {hit.action, hit.argument};
            break;
        default:
            e.action = {hit.action, hit.argument};
            break;
    }
    return e;
}

LeftPanelState::Effects LeftPanelState::doubleClick(int x, int y) {
    // The second press of a double click is a press like the first (two quick clicks on "＋"
    // step twice); on a device row it also connects that device.
    Effects e = mouseDown(x, y);
    // The press grabbed the scrollbar thumb, so no device is connected.
    if (dragging_)
        return e;
    const int index = hitAt(x, y);
    if (index < 0)
        return e;
    const PanelHit& hit = scene_.hits[static_cast<std::size_t>(index)];
    // The row index is checked against the model's devices before the key is read.
    if (hit.action == LeftPanelAction::DeviceRow && hit.deviceRow >= 0 &&
        hit.deviceRow < static_cast<std::int32_t>(model_.devices.size()))
        e.connect = model_.devices[static_cast<std::size_t>(hit.deviceRow)].key;
    return e;
}

LeftPanelState::Effects LeftPanelState::mouseMove(int x, int y) {
    Effects e;
    if (dragging_) {
        const auto bar = scrollbar();
        if (!bar) {
            // The content has shrunk so no scrollbar is left; the drag ends and the capture is
            // released.
            dragging_ = false;
            e.release = true;
            return e;
        }
        const int room = height_ - bar->thumb.height();
        if (room > 0) {
            const int before = offset_;
            // The inverse of the thumb mapping in scrollbar(). Room 300, content minus height 600,
            // and y minus grab 150 give offset 300.
            offset_ = static_cast<int>(static_cast<long long>(y - grab_) *
                                       (scene_.contentHeight - height_) / room);
            clampOffset();
            e.repaint = offset_ != before;
        }
        return e;
    }
    const int over = hitAt(x, y);
    if (over != hovered_) {
        hovered_ = over;
        e.repaint = true;
    }
    return e;
}

LeftPanelState::Effects LeftPanelState::mouseLeave() {
    Effects e;
    if (hovered_ != -1) {
        hovered_ = -1;
        e.repaint = true;
    }
    return e;
}

LeftPanelState::Effects LeftPanelState::captureLost() {
    Effects e;
    // Losing capture drops any press or drag without reporting an action.
    if (dragging_ || pressed_ >= 0) {
        dragging_ = false;
        pressed_ = -1;
        e.repaint = true;
    }
    return e;
}

// Blinking is needed while any device is busy.
bool LeftPanelState::blinkWanted() const {
    return std::any_of(model_.devices.begin(), model_.devices.end(),
                       [](const DeviceListEntry& d) { return d.busy; });
}

}  // namespace zivra
