// Runs on the user-interface thread only.
#include "display/MeasureBar.h"

namespace zivra {

// The id travels in the menu-handle argument, which for a child window is its control identifier;
// the window has no title.
bool MeasureBar::create(HWND parent, const RECT& rect, UINT id) {
    return Window::create(L"", WS_CHILD | WS_VISIBLE, rect, parent, 0,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

Window::WindowClass MeasureBar::windowClass() const {
    WindowClass wc;
    wc.name = L"MeasureBar";
    return wc;
}

// Before create there is no window to invalidate, but the model still keeps the value, so the
// first paint shows it.
void MeasureBar::changed(bool repaint) {
    if (repaint && hwnd() != nullptr)
        invalidate();
}

void MeasureBar::setCards(bool show, const std::vector<MeasureCard>& cards) {
    changed(model_.setCards(show, cards));
}

void MeasureBar::setRecording(bool recording, std::int64_t points) {
    changed(model_.setRecording(recording, points));
}

void MeasureBar::setSavedText(const std::wstring& text) {
    changed(model_.setSavedText(text));
}

void MeasureBar::setStatusText(const std::wstring& text) {
    changed(model_.setStatusText(text));
}

std::span<const TextStyle> MeasureBar::textFormats() const {
    return MeasureBarModel::textFormats();
}

// Only the client width is used, since every text goes into a fixed rectangle and needs no
// measuring; list_ is a member, so its capacity carries over from paint to paint.
const DrawList& MeasureBar::buildScene(const RectF& client, TextMeasurer&) {
    model_.buildScene(client.width(), list_);
    return list_;
}

}  // namespace zivra
