#pragma once
// Runs on the user-interface thread only.
//
// The window pattern every Direct2D-drawn view follows: DPI and factories on creation (creation
// fails without them), the view's text formats, a paint that builds the view's draw list and
// hands it to the painter inside one draw, resizing the target with the window, DPI changes
// after the parent's, no background erasing, and device loss answered by repainting. The views
// (waveform, measurement bar, top bar) supply only their model's scene and their input rules.

#include <span>

#include "display/D2dPainter.h"
#include "display/D2dSurface.h"
#include "display/DrawList.h"
#include "display/TextStyle.h"
#include "win/Window.h"

namespace zivra {

class D2dWindow : public Window {
  public:
    // Resources the painter has created so far (tests show steady painting creates none).
    const D2dPainter::Counters& resourceCreations() const { return painter_.counters(); }
    std::uint32_t targetsCreated() const { return surface_.targetsCreated(); }
    // Test seam: the next paint ends as if the device had been lost.
    void simulateDeviceLoss();

  protected:
    virtual std::span<const TextStyle> textFormats() const = 0;
    // The picture for a client area of `client` DIP; texts are measured with measurer.
    virtual const DrawList& buildScene(const RectF& client, TextMeasurer& measurer) = 0;
    // After the draw ended (also after a lost device).
    virtual void afterPaint() {}
    // Size or DPI changed, or the device was lost; the default repaints.
    virtual void repaintNeeded() { invalidate(); }

    bool onCreate(const CREATESTRUCTW& cs) override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    void onSize(UINT type, int width, int height) override;
    void onDpiChangedAfterParent(UINT dpi) override;
    bool onEraseBackground(HDC dc) override;
    void onDestroy() override;

    // The client area in DIP: pixels x 96 / DPI.
    RectF clientDip() const;
    // A mouse position in DIP, scaled as the target draws (96 / its dpiX).
    PointF toDip(const MouseEvent& e) const;

  private:
    D2dSurface surface_;
    D2dPainter painter_{surface_};
};

}  // namespace zivra
