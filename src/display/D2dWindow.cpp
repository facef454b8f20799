// Runs on the user-interface thread only.
#include "display/D2dWindow.h"

#include <d2derr.h>

namespace zivra {

void D2dWindow::simulateDeviceLoss() {
    surface_.failNextEndDraw(static_cast<HRESULT>(D2DERR_RECREATE_TARGET));
}

bool D2dWindow::onCreate(const CREATESTRUCTW&) {
    surface_.setDpi(GetDpiForWindow(hwnd()));
    if (!surface_.initFactories())
        return false;
    painter_.createTextFormats(textFormats());
    return true;
}

void D2dWindow::onPaint(HDC dc, const PAINTSTRUCT&) {
    D2dSurface::DrawScope scope(surface_, hwnd(), dc);
    if (!scope.drawing())
        return;
    painter_.paint(buildScene(clientDip(), painter_));
    if (scope.end() == D2dSurface::Status::recreateTarget) {
        // The target is gone; the next paint makes a new one and the painter, seeing a new
        // generation, its brushes and layouts.
        painter_.releaseResources();
        repaintNeeded();
    }
    afterPaint();
}

void D2dWindow::onSize(UINT, int width, int height) {
    if (width > 0 && height > 0) {
        surface_.resize(static_cast<UINT>(width), static_cast<UINT>(height));
        repaintNeeded();
    }
}

void D2dWindow::onDpiChangedAfterParent(UINT dpi) {
    surface_.setDpi(dpi);
    repaintNeeded();
}

bool D2dWindow::onEraseBackground(HDC) {
    return true;  // the paint covers the whole client area
}

void D2dWindow::onDestroy() {
    painter_.releaseAll();
    surface_.release();
}

RectF D2dWindow::clientDip() const {
    RECT rc{};
    GetClientRect(hwnd(), &rc);
    const float s = 96.0f / static_cast<float>(surface_.dpi());
    return {0.0f, 0.0f, static_cast<float>(rc.right - rc.left) * s,
            static_cast<float>(rc.bottom - rc.top) * s};
}

PointF D2dWindow::toDip(const MouseEvent& e) const {
    const float s = surface_.dipPerPixel();
    return {static_cast<float>(e.x) * s, static_cast<float>(e.y) * s};
}

}  // namespace zivra
