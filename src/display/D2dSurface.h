#pragma once
// Runs on the user-interface thread only.
//
// The Direct2D render target of one custom-drawn window, with the factories it comes from.
//
// The target is a window render target. Wine does not show what a window render target of a
// child window presents (its GL drawable stays off screen), so under Wine the surface binds a
// DC render target to the paint DC instead; everything drawn is the same.
// Device loss is handled here once: endDraw drops a target the device lost, the next
// ensureTarget makes a new one and bumps generation(), and every painter rebuilds the resources
// it tagged with an older generation. A DPI change bumps the generation as well.

#include <d2d1.h>
#include <dwrite.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>

namespace zivra {

// An ARGB colour (alpha in the top byte) as a Direct2D colour.
D2D1_COLOR_F toColorF(std::uint32_t argb);

class D2dSurface {
  public:
    // What a drawing result means for the caller.
    enum class Status { ok, recreateTarget, failed };
    // window: ID2D1HwndRenderTarget; deviceContext: ID2D1DCRenderTarget bound at each draw.
    enum class TargetKind { window, deviceContext };
    // deviceContext under Wine, window otherwise.
    static TargetKind defaultTargetKind();
    static Status classify(HRESULT hr);

    D2dSurface() : kind_(defaultTargetKind()) {}
    D2dSurface(const D2dSurface&) = delete;
    D2dSurface& operator=(const D2dSurface&) = delete;
    ~D2dSurface() { release(); }

    // Creates the Direct2D factory (single-threaded) and the DirectWrite factory (shared) where
    // missing; true when both exist afterwards.
    bool initFactories();
    // Drops any target; the next ensureTarget makes one of this kind.
    void setTargetKind(TargetKind kind);
    TargetKind targetKind() const { return kind_; }
    // Stores dpi (0 reads as 96) and applies it to an existing target.
    void setDpi(UINT dpi);
    UINT dpi() const { return dpi_; }

    // A target for window, made when there is none for it: false without a factory, for a
    // window handle that is null or gone, or a client area of zero width or height.
    bool ensureTarget(HWND window);
    // BeginDraw on the target (a DC target is bound to dc, the window's paint DC, first);
    // false without a target or when binding fails.
    bool beginDraw(HDC dc);
    // EndDraw. A lost device drops the target and yields D2DERR_RECREATE_TARGET; E_FAIL when
    // there is no target; any other result unchanged.
    HRESULT endDraw();
    // Resizes the target to the client size in pixels; a zero dimension is ignored (a target
    // resized to nothing breaks the next draw).
    void resize(UINT width, UINT height);
    // Drops the target and forgets its window.
    void releaseTarget();
    // Drops the target, then the DirectWrite and the Direct2D factory.
    void release();

    ID2D1Factory* d2dFactory() const { return d2d_.Get(); }
    IDWriteFactory* writeFactory() const { return dwrite_.Get(); }
    ID2D1RenderTarget* target() const { return target_.Get(); }
    HWND targetWindow() const { return window_; }
    // DIP per pixel: 96 / the target's dpiX, or 96 / the stored DPI without a target.
    float dipPerPixel() const;

    // Changes whenever resources made for an earlier target or DPI become stale.
    std::uint64_t generation() const { return generation_; }
    // Targets made so far (tests count recreations).
    std::uint32_t targetsCreated() const { return targetsCreated_; }

    // Test seam for device loss, which no test machine produces: the next endDraw ends the
    // draw and then reports hr as if EndDraw had returned it.
    void failNextEndDraw(HRESULT hr) { injected_ = hr; }

    // ensureTarget and beginDraw on construction; the draw is ended on every way out.
    class DrawScope {
      public:
        DrawScope(D2dSurface& surface, HWND window, HDC dc);
        ~DrawScope();
        DrawScope(const DrawScope&) = delete;
        DrawScope& operator=(const DrawScope&) = delete;

        bool drawing() const { return drawing_; }
        // Ends the draw once and classifies the result; later calls repeat the first answer.
        Status end();

      private:
        D2dSurface& surface_;
        bool drawing_ = false;
        bool ended_ = false;
        Status status_ = Status::failed;
    };

  private:
    Microsoft::WRL::ComPtr<ID2D1Factory> d2d_;
    Microsoft::WRL::ComPtr<IDWriteFactory> dwrite_;
    Microsoft::WRL::ComPtr<ID2D1RenderTarget> target_;
    Microsoft::WRL::ComPtr<ID2D1HwndRenderTarget> hwndTarget_;
    Microsoft::WRL::ComPtr<ID2D1DCRenderTarget> dcTarget_;
    TargetKind kind_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    std::uint64_t generation_ = 1;
    std::uint32_t targetsCreated_ = 0;
    HRESULT injected_ = S_OK;
};

}  // namespace zivra
