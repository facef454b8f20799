// Runs on the user-interface thread.
#include "capture/Screenshot_win.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>

namespace zivra {
namespace {

// Releases a COM object when the scope ends.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // Copying is deleted above, so each held pointer is released exactly once here.
    ~ComRef() {
        if (p_)
            p_->Release();
    }
    // For COM out parameters; it overwrites the pointer without releasing it, so each object is
    // filled once while still null.
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

  private:
    T* p_ = nullptr;
};

// The screen DC, the memory DC and the bitmap of one capture, released in every case.
struct GdiCapture {
    // From GetDC(nullptr), so it goes back through ReleaseDC, not DeleteDC.
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    // The object the memory DC held before the bitmap; null once it has been selected back.
    HGDIOBJ previous = nullptr;

    GdiCapture() = default;
    GdiCapture(const GdiCapture&) = delete;
    GdiCapture& operator=(const GdiCapture&) = delete;
    ~GdiCapture() {
        // The bitmap is deselected first, because GDI does not delete an object still selected
        // into a DC; then the DCs go.
        if (memory && previous)
            SelectObject(memory, previous);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        if (screen)
            ReleaseDC(nullptr, screen);
    }
};

// Encodes the bitmap as a single-frame PNG through WIC, returning the HRESULT of the first step
// that fails or of the final encoder commit.
HRESULT writePng(HBITMAP bitmap, int width, int height, const std::wstring& path) {
    ComRef<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(factory.out()));
    if (FAILED(hr))
        return hr;
    ComRef<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.out())))
        return hr;
    if (FAILED(hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)))
        return hr;
    ComRef<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())))
        return hr;
    if (FAILED(hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)))
        return hr;
    ComRef<IWICBitmapFrameEncode> frame;
    ComRef<IPropertyBag2> options;
    if (FAILED(hr = encoder->CreateNewFrame(frame.out(), options.out())))
        return hr;
    if (FAILED(hr = frame->Initialize(options.get())))
        return hr;
    if (FAILED(hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
        return hr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(hr = frame->SetPixelFormat(&format)))
        return hr;
    ComRef<IWICBitmap> source;
    // The source ignores the bitmap's alpha, since screen captures carry no meaningful alpha; WIC
    // converts it to the frame's pixel format on WriteSource.
    if (FAILED(hr = factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha,
                                                     source.out())))
        return hr;
    if (FAILED(hr = frame->WriteSource(source.get(), nullptr)))
        return hr;
    if (FAILED(hr = frame->Commit()))
        return hr;
    // The frame commit writes the frame; the encoder commit finishes the container and the file.
    return encoder->Commit();
}

// Creates the folder of path when only its last level is missing; a failure shows later, when
// the file cannot be created.
void createParentFolder(const std::wstring& path) {
    // Only backslashes count; a path with none, or with only a leading one, has no folder to
    // create.
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash == 0)
        return;
    // The result is ignored: an existing folder is fine, and any other failure shows up when the
    // stream cannot open the file.
    CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
}

}  // namespace

bool captureWindowPng(HWND window, const std::wstring& path, std::wstring& message) {
    if (!window || !IsWindow(window)) {
        message = L"窗口无效，截图没有做";
        return false;
    }
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width < 1 || height < 1) {
        message = L"窗口还没有可截的内容";
        return false;
    }
    POINT origin{0, 0};
    // The client origin in screen coordinates is where BitBlt reads from, because the copy comes
    // from the whole-screen DC.
    if (!ClientToScreen(window, &origin)) {
        message = L"换算窗口位置失败";
        return false;
    }
    // Raising and repainting the window first makes the screen pixels under it show its current
    // content.
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

    GdiCapture gdi;
    gdi.screen = GetDC(nullptr);
    if (!gdi.screen) {
        message = L"取屏幕 DC 失败";
        return false;
    }
    gdi.memory = CreateCompatibleDC(gdi.screen);
    gdi.bitmap = gdi.memory ? CreateCompatibleBitmap(gdi.screen, width, height) : nullptr;
    if (!gdi.memory || !gdi.bitmap) {
        message = L"创建内存位图失败";
        return false;
    }
    gdi.previous = SelectObject(gdi.memory, gdi.bitmap);
    // CAPTUREBLT takes layered windows lying over the area too, matching what the user sees.
    if (!BitBlt(gdi.memory, 0, 0, width, height, gdi.screen, origin.x, origin.y,
                SRCCOPY | CAPTUREBLT)) {
        message = L"从屏幕拷贝失败";
        return false;
    }
    // The encoder reads the bitmap through its handle; it must not stay selected meanwhile.
    SelectObject(gdi.memory, gdi.previous);
    gdi.previous = nullptr;

    createParentFolder(path);
    // An S_FALSE result (COM already set up in this mode) still counts as success and must be
    // balanced by CoUninitialize; a failure such as a different apartment mode leaves COM as it
    // was and skips the call.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HRESULT hr = writePng(gdi.bitmap, width, height, path);
    if (SUCCEEDED(init))
        CoUninitialize();
    if (FAILED(hr)) {
        wchar_t code[16];
        // Sixteen characters hold "0x" plus eight hex digits and the terminator.
        std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(hr));
        message = L"写 PNG 失败（" + std::wstring(code) + L"）：" + path;
        return false;
    }
    return true;
}

}  // namespace zivra
