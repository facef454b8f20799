// Runs on the user-interface thread only.
//
// What the controllers show through the main window: the child windows' places, the data and
// settings handed to the views, and the painting of the main window's own surfaces.
#include "shell/MainFrame.h"

#include "shell/LeftPanelModelBuilder.h"

namespace zivra {
namespace {

// Copies the four edges unchanged into a Win32 RECT, which is what InvalidateRect takes.
RECT toRect(const PixelRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// Collects the client size, DPI, the pointer's left-panel width, the diagnostics flag and the tab
// and page state, computes the layout, moves every child window, then rebuilds the tab strip and
// the pointer's hit areas from the new layout.
void MainFrame::relayout() {
    RECT client{};
    GetClientRect(hwnd(), &client);
    MainLayoutInputs in;
    in.width = client.right;
    in.height = client.bottom;
    in.dpi = dpi();
    in.leftPanelWidthDip = pointer_.leftPanelWidthDip();
    in.diagnosticsShown = diagnosticsShown_;
    in.tabsExist = devices_.tabsExist();
    const bool pageShown = devices_.firmwarePageShown || devices_.settingsPageShown;
    in.pageShown = pageShown;
    const MainLayout layout = MainLayout::compute(in);
    // A client area 0 wide or high, as when minimized, yields an invalid layout; returning here
    // keeps the previous layout_ and strip_, so painting and hit tests go on using the last real
    // sizes.
    if (!layout.valid)
        return;
    layout_ = layout;

    placeChild(topBar_, layout_.topBar, true);
    placeChild(leftPanel_, layout_.leftPanel, true);
    // The page rectangle covers the tab strip and the waveform area, so the waveform is hidden
    // whenever either page is shown.
    placeChild(waveform_, layout_.waveform, !pageShown);
    placeChild(measureBar_, layout_.measureBar, true);
    // Both pages share one rectangle; each is shown only by its own flag.
    placeChild(pages_.firmwareWindow(), layout_.page, devices_.firmwarePageShown);
    placeChild(pages_.settingsWindow(), layout_.page, devices_.settingsPageShown);

    // Tab ids are passed in the controller's tab order so the strip lays them out in that order.
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < devices_.tabs().size(); ++i)
        ids.push_back(devices_.tabs().at(i).id);
    strip_ = TabStripLayout::compute(layout_.tabStrip, in.dpi, ids, !devices_.virtualSetEmpty());
    // The pointer gets the layout only after strip_ has been recomputed, so hover and click tests
    // match the strip that will be painted.
    pointer_.setLayout(layout_, strip_, in.dpi);
    devices_.refreshMeasureBar();
    // FALSE skips erasing the background; the painter fills the surfaces it draws.
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void MainFrame::placeChild(Window& child, const PixelRect& rect, bool visible) {
    // A child not created yet is skipped, so relayout does not fail while children are still
    // missing.
    if (!child.hwnd())
        return;
    // Size, position and show or hide are applied in one call; NOZORDER keeps the stacking order
    // and NOACTIVATE leaves activation where it is.
    SetWindowPos(child.hwnd(), nullptr, rect.left, rect.top, rect.width(), rect.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void MainFrame::invalidatePart(const PixelRect& rect) {
    // Empty rectangles, such as the diagnostics strip while hidden or a 0-high tab strip,
    // invalidate nothing, and so does a call before the window exists.
    if (rect.isEmpty() || !hwnd())
        return;
    const RECT r = toRect(rect);
    InvalidateRect(hwnd(), &r, FALSE);
}

void MainFrame::onPaint(HDC dc, const PAINTSTRUCT& ps) {
    FramePaintState state;
    state.layout = &layout_;
    state.strip = &strip_;
    // Titles are collected in strip order; entries with id 0 get no title.
    for (const StripTab& tab : strip_.tabs) {
        if (tab.id == 0)
            continue;
        const DeviceTab* t = devices_.tabs().find(tab.id);
        // A strip id the controller no longer finds gets an empty title, so the titles stay in
        // step with the non-zero strip entries.
        state.titles.push_back(t ? devices_.tabTitle(*t) : std::wstring());
    }
    state.currentId = devices_.tabs().currentId();
    state.hoveredTab = pointer_.hoveredTab();
    state.hoveredClose = pointer_.hoveredClose();
    state.diagButtonHovered = pointer_.hoverPart() == FramePointer::Part::DiagButton;
    state.diagnosticsShown = diagnosticsShown_;
    // The state points at strings owned elsewhere; they are only valid for the duration of this
    // paint call.
    state.status = &devices_.status().statusText();
    state.diagnostics = &devices_.status().diagnosticsText();
    painter_.paint(dc, ps.rcPaint, dpi(), state);
}

// ---- ShellView ----------------------------------------------------------------------------------

void MainFrame::setSources(const std::vector<ViewSourceRef>& sources,
                           const std::vector<DisplayChannel>& displayList) {
    std::vector<ViewSource> viewSources;
    for (const ViewSourceRef& ref : sources) {
        ViewSource source;
        source.id = ref.id;
        source.provider = ref.provider;
        // A reference without a session leaves the source's session empty.
        if (ref.session)
            source.session =
                std::shared_ptr<const ChannelSnapshotSource>(ref.session->deviceSession());
        viewSources.push_back(std::move(source));
    }
    waveform_.setSources(viewSources, displayList);
}

void MainFrame::setCurrentSource(std::int32_t id) {
    waveform_.setCurrentSource(id);
}

void MainFrame::setTriggerLevel(std::int32_t millivolts) {
    waveform_.setTriggerLevel(millivolts);
}

void MainFrame::setTriggerPosition(std::int32_t position) {
    waveform_.setTriggerPosition(position);
}

void MainFrame::setTriggerChannel(std::int32_t channel) {
    waveform_.setTriggerChannel(channel);
}

void MainFrame::setCursor(std::int32_t mode, std::int32_t channel) {
    waveform_.setCursorMode(mode);
    waveform_.setCursorChannel(channel);
}

void MainFrame::setLevelLimits(const std::vector<LevelLimitChannel>& limits) {
    waveform_.setLevelLimits(limits);
}

// Only marks the waveform view dirty; no painting happens in this call.
void MainFrame::repaintWaveform() {
    waveform_.markDirty();
}

void MainFrame::statusChanged(bool statusLine, bool diagnostics) {
    if (statusLine)
        invalidatePart(layout_.statusLine);
    // The diagnostics rectangle is 0 high while hidden, so it is only invalidated while shown.
    if (diagnostics && diagnosticsShown_)
        invalidatePart(layout_.diagnostics);
}

void MainFrame::tabStripChanged() {
    invalidatePart(layout_.tabStrip);
}

void MainFrame::leftPanelChanged() {
    // The whole panel model is rebuilt from the controller on each change.
    leftPanel_.setModel(buildLeftPanelModel(devices_));
}

void MainFrame::topBarDeviceState(bool ready, bool running) {
    topBar_.setDeviceState(ready, running);
}

void MainFrame::showMeasureCards(const MeasureCardList& cards) {
    measureBar_.setCards(cards.active, cards.cards);
}

void MainFrame::showRecording(bool recording, std::int64_t points) {
    measureBar_.setRecording(recording, points);
}

void MainFrame::showPlaybackPosition(const std::wstring& text) {
    measureBar_.setStatusText(text);
}

}  // namespace zivra
