// Runs on the user-interface thread only.
#include "ui/FwPanelState.h"

namespace zivra {

bool FwPanelState::setModel(const FwPanelModel& model) {
    if (model == model_)
        return false;
    // Rows that differ mean a new version list, so the old scroll position no longer applies and
    // the list starts again at its top; a model equal to the shown one has already returned false
    // with no layout.
    if (model.rows != model_.rows)
        firstRow_ = 0;
    model_ = model;
    relayout();
    return true;
}

void FwPanelState::resize(int width, int height, unsigned dpi) {
    width_ = width;
    height_ = height;
    dpi_ = dpi;
    relayout();
}

void FwPanelState::relayout() {
    layout_ = FwPanelLayout::compute(model_, width_, height_, dpi_, firstRow_);
    // compute clamps the requested first row into 0..maxFirstRow, so the kept position follows the
    // clamped value and a later scroll starts from a reachable row.
    firstRow_ = layout_.firstRow;
    // The pointer learns the new target list, so its pressed and hovered indexes refer to the
    // targets now shown.
    pointer_.targetsChanged(layout_.targets);
    ++layoutCount_;
}

PanelPointer::Effect FwPanelState::mouseDown(int x, int y) {
    return pointer_.down(layout_.targets, x, y);
}

PanelPointer::Effect FwPanelState::mouseUp(int x, int y, std::optional<Click>& click) {
    PanelPointer::Effect e = pointer_.up(layout_.targets, x, y);
    if (!e.clicked)
        return e;
    if (e.clicked->kind == FwPanelLayout::kMoreKind)
        scrollBy(layout_.shownRows > 0 ? layout_.shownRows : 1);
    else
        click = Click{static_cast<FwPanelAction>(e.clicked->kind), e.clicked->value};
    return e;
}

PanelPointer::Effect FwPanelState::mouseMove(int x, int y) {
    return pointer_.move(layout_.targets, x, y);
}

PanelPointer::Effect FwPanelState::mouseLeave() {
    return pointer_.leave();
}

bool FwPanelState::wheel(int delta) {
    wheelRemainder_ += delta;
    // Partial turns add up: deltas of 60 and 60 make one notch, while -130 gives -1 notch and
    // keeps -10 for the next turn.
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    return notches != 0 && scrollBy(-notches * 3);
}

bool FwPanelState::scrollBy(int rows) {
    const int before = layout_.firstRow;
    firstRow_ = before + rows;
    relayout();
    // Measured against the clamped position, so a scroll past either end reports no movement and
    // causes no repaint.
    return layout_.firstRow != before;
}

void FwPanelState::buildScene(PanelScene& out) const {
    layout_.buildScene(model_, pointer_.pressed(), pointer_.hovered(), out);
}

}  // namespace zivra
