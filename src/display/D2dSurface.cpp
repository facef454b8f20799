// Runs on the user-interface thread only.
#include "display/D2dSurface.h"

#include <d2derr.h>

namespace zivra {
namespace {

// D2DERR_RECREATE_TARGET cast once to HRESULT, so comparisons with hr use the same type.
constexpr HRESULT kRecreateTarget = static_cast<HRESULT>(D2DERR_RECREATE_TARGET);

}  // namespace

// Red is bits 16–23, green 8–15, blue 0–7 and alpha 24–31, each divided by 255. For example,
// 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255 ≈ 0.502.
D2D1_COLOR_F toColorF(std::uint32_t argb) {
    return D2D1::ColorF(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                        static_cast<float>(argb & 0xFF) / 255.0f,
                        static_cast<float>((argb >> 24) & 0xFF) / 255.0f);
}

// Wine is detected by ntdll exporting wine_get_version. If ntdll or that export is missing, the
// window kind is chosen.
D2dSurface::TargetKind D2dSurface::defaultTargetKind() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    return wine ? TargetKind::deviceContext : TargetKind::window;
}

// Releasing only on a change keeps a live target when the same kind is set again.
void D2dSurface::setTargetKind(TargetKind kind) {
    if (kind != kind_)
        releaseTarget();
    kind_ = kind;
}

// D2DERR_RECREATE_TARGET is itself a failure code, so it must be tested before SUCCEEDED.
// Otherwise it would classify as failed.
D2dSurface::Status D2dSurface::classify(HRESULT hr) {
    if (hr == kRecreateTarget)
        return Status::recreateTarget;
    return SUCCEEDED(hr) ? Status::ok : Status::failed;
}

// Each factory is made only if missing, so a repeat call after a partial failure retries just the
// missing one.
bool D2dSurface::initFactories() {
    if (!d2d_) {
        D2D1_FACTORY_OPTIONS options{};
        if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory),
                                     &options, reinterpret_cast<void**>(d2d_.GetAddressOf()))))
            d2d_.Reset();
    }
    if (!dwrite_) {
        if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                       reinterpret_cast<IUnknown**>(dwrite_.GetAddressOf()))))
            dwrite_.Reset();
    }
    return d2d_ && dwrite_;
}

// The generation moves only on a real change, so setting the same DPI again keeps the painters'
// resources.
void D2dSurface::setDpi(UINT dpi) {
    const UINT value = dpi == 0 ? 96 : dpi;
    if (value != dpi_)
        ++generation_;
    dpi_ = value;
    if (target_)
        target_->SetDpi(static_cast<float>(dpi_), static_cast<float>(dpi_));
}

// Any case other than an existing target for this window releases first. So a false return always
// leaves no target, and the next call starts over.
bool D2dSurface::ensureTarget(HWND window) {
    if (!d2d_)
        return false;
    if (target_ && window_ == window)
        return true;
    releaseTarget();
    if (window == nullptr || !IsWindow(window))
        return false;
    RECT rc{};
    if (!GetClientRect(window, &rc) || rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0)
        return false;

    const float dpi = static_cast<float>(dpi_);
    if (kind_ == TargetKind::window) {
        const auto props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE_IGNORE), dpi, dpi,
            D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT);
        const auto hwndProps =
            D2D1::HwndRenderTargetProperties(window,
                                             D2D1::SizeU(static_cast<UINT32>(rc.right - rc.left),
                                                         static_cast<UINT32>(rc.bottom - rc.top)),
                                             D2D1_PRESENT_OPTIONS_NONE);
        if (FAILED(d2d_->CreateHwndRenderTarget(props, hwndProps, hwndTarget_.GetAddressOf()))) {
            releaseTarget();
            return false;
        }
        target_ = hwndTarget_;
    } else {
        // A DC target needs a pixel format with a byte per channel.
        const auto props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi, dpi,
            D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT);
        if (FAILED(d2d_->CreateDCRenderTarget(&props, dcTarget_.GetAddressOf()))) {
            releaseTarget();
            return false;
        }
        target_ = dcTarget_;
    }
    target_->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    window_ = window;
    // A new target means the painters' device resources are stale, so the generation moves.
    ++generation_;
    ++targetsCreated_;
    return true;
}

bool D2dSurface::beginDraw(HDC dc) {
    if (!target_)
        return false;
    // A DC target must be bound to the paint DC on every draw. A null dc fails before BeginDraw.
    if (dcTarget_) {
        RECT rc{};
        if (dc == nullptr || !GetClientRect(window_, &rc) || FAILED(dcTarget_->BindDC(dc, &rc)))
            return false;
    }
    target_->BeginDraw();
    return true;
}

HRESULT D2dSurface::endDraw() {
    if (!target_)
        return E_FAIL;
    HRESULT hr = target_->EndDraw();
    // The injected result replaces the real one once, after EndDraw has really closed the draw.
    if (injected_ != S_OK) {
        hr = injected_;
        injected_ = S_OK;
    }
    // Only this result drops the target; other failures keep it for the next draw.
    if (hr == kRecreateTarget)
        releaseTarget();
    return hr;
}

void D2dSurface::resize(UINT width, UINT height) {
    // Only window targets are resized. A DC target takes its size from the client rect bound in
    // each beginDraw.
    if (hwndTarget_ && width > 0 && height > 0)
        hwndTarget_->Resize(D2D1::SizeU(width, height));
}

void D2dSurface::releaseTarget() {
    target_.Reset();
    hwndTarget_.Reset();
    dcTarget_.Reset();
    window_ = nullptr;
}

void D2dSurface::release() {
    releaseTarget();
    dwrite_.Reset();
    d2d_.Reset();
}

// A DPI of 144 gives 96/144 ≈ 0.667 DIP per pixel. The stored DPI is also used when the target
// reports a dpiX of zero or less.
float D2dSurface::dipPerPixel() const {
    if (!target_)
        return 96.0f / static_cast<float>(dpi_);
    float dpiX = 0.0f;
    float dpiY = 0.0f;
    target_->GetDpi(&dpiX, &dpiY);
    return dpiX > 0.0f ? 96.0f / dpiX : 96.0f / static_cast<float>(dpi_);
}

D2dSurface::DrawScope::DrawScope(D2dSurface& surface, HWND window, HDC dc) : surface_(surface) {
    // If ensureTarget fails, beginDraw is skipped; drawing_ then stays false and end() reports
    // failed.
    drawing_ = surface_.ensureTarget(window) && surface_.beginDraw(dc);
}

D2dSurface::DrawScope::~DrawScope() {
    end();
}

// ended_ is set first, so the destructor after an explicit end() neither ends the draw again nor
// changes the status.
D2dSurface::Status D2dSurface::DrawScope::end() {
    if (!ended_) {
        ended_ = true;
        if (drawing_)
            status_ = classify(surface_.endDraw());
    }
    return status_;
}

}  // namespace zivra
