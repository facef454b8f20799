// Runs on the test's main thread, which owns the window it captures.
//
// Screenshots under Wine: the PNG holds the client area exactly as the screen shows it, and
// every failure that can be provoked comes back with its message.
#include <objbase.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "MessagePump.h"
#include "ScreenCapture.h"
#include "TempFolder.h"
#include "capture/Screenshot_win.h"
#include "win/Window.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using namespace test;

// A window whose client area shows four coloured quarters.
class Quarters : public Window {
  public:
    // The popup style has no frame or caption, so the 320 by 200 window rectangle is also the
    // client area that the tests expect in the PNG.
    bool create(int x, int y) {
        return Window::create(L"screenshot test", WS_POPUP | WS_VISIBLE, {x, y, x + 320, y + 200});
    }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestQuarters";
        return wc;
    }
    // The four quarters in onPaint cover the whole 320 by 200 client area, so no background has to
    // show through.
    bool onEraseBackground(HDC) override { return true; }
    void onPaint(HDC dc, const PAINTSTRUCT&) override {
        // Read back as 0x00RRGGBB, these four colours are 0xC81E1E, 0x1EC81E, 0x1E1EC8 and
        // 0xE6E628. shown() and the first test check the first, third and fourth.
        const COLORREF colours[4] = {RGB(200, 30, 30), RGB(30, 200, 30), RGB(30, 30, 200),
                                     RGB(230, 230, 40)};
        for (int i = 0; i < 4; ++i) {
            // Index i picks column i % 2 and row i / 2, so 0 is top left, 1 top right, 2 bottom
            // left and 3 bottom right. For example, i = 3 gives {160, 100, 320, 200}.
            const RECT r{(i % 2) * 160, (i / 2) * 100, (i % 2) * 160 + 160, (i / 2) * 100 + 100};
            // DC_BRUSH takes its colour from SetDCBrushColor, so one stock brush paints all four
            // quarters and no brush is created or deleted.
            SetDCBrushColor(dc, colours[i]);
            FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        }
    }
};

// hr holds the code of the first call that failed, or of the last call if all succeeded. Width,
// height and pixels only mean something when it succeeded.
struct Decoded {
    HRESULT hr = E_FAIL;
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

Decoded decodePng(const std::wstring& path) {
    Decoded out;
    // COM is uninitialised only when this call succeeded, which includes S_FALSE when this thread
    // already has an apartment. A mode mismatch fails here and leaves the caller's COM as it was.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    out.hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory));
    // Each step runs only while every earlier one succeeded, so out.hr ends as the first failure's
    // code and the pointers after it stay null.
    if (SUCCEEDED(out.hr))
        out.hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, &decoder);
    if (SUCCEEDED(out.hr))
        out.hr = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(out.hr))
        out.hr = frame->GetSize(&out.width, &out.height);
    if (SUCCEEDED(out.hr))
        out.hr = factory->CreateFormatConverter(&converter);
    // BGRA puts B, G, R, A in memory. Read as a little-endian uint32 that is 0xAARRGGBB, so
    // clearing the top byte gives the 0x00RRGGBB that screenPixels is compared against.
    if (SUCCEEDED(out.hr))
        out.hr = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(out.hr)) {
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        // The stride is 4 bytes per pixel and the buffer is the whole vector. For 320 x 200 that
        // is 1280 bytes per row and 256000 in all.
        out.hr =
            converter->CopyPixels(nullptr, out.width * 4, static_cast<UINT>(out.pixels.size() * 4),
                                  reinterpret_cast<BYTE*>(out.pixels.data()));
        for (auto& p : out.pixels)
            p &= 0x00FFFFFFu;
    }
    if (converter)
        converter->Release();
    if (frame)
        frame->Release();
    if (decoder)
        decoder->Release();
    if (factory)
        factory->Release();
    if (SUCCEEDED(init))
        CoUninitialize();
    return out;
}

// Paints until the screen shows the window's own pixels.
bool shown(Quarters& w) {
    // RDW_UPDATENOW paints before RedrawWindow returns, so every check reads a fresh paint. The
    // first pixel is quarter 0 and the last is quarter 3. The wait gives up after 5 s.
    return pumpMessagesUntil(
        [&] {
            RedrawWindow(w.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            const std::vector<std::uint32_t> px = screenPixels(clientOnScreen(w.hwnd()));
            return !px.empty() && px.front() == 0xC81E1Eu && px.back() == 0xE6E628u;
        },
        5s);
}

TEST(ScreenshotWin, PngHoldsTheClientAreaAsTheScreenShowsIt) {
    TempFolder folder;
    Quarters w;
    ASSERT_TRUE(w.create(40, 30));
    ASSERT_TRUE(shown(w));
    const std::wstring path = folder.file(L"shot.png");
    std::wstring message;
    ASSERT_TRUE(captureWindowPng(w.hwnd(), path, message))
        << std::string(message.begin(), message.end());
    // The screen is read after the capture, so both images show the same painted state.
    const std::vector<std::uint32_t> outside = screenPixels(clientOnScreen(w.hwnd()));
    const Decoded png = decodePng(path);
    ASSERT_TRUE(SUCCEEDED(png.hr)) << std::hex << png.hr;
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.pixels, outside);
    // Row 150, column 10 lies in quarter 2 (column below 160, row at least 100), painted RGB(30,
    // 30, 200) = 0x1E1EC8. This check also catches rows that are stored upside down.
    EXPECT_EQ(png.pixels[static_cast<std::size_t>(150 * 320 + 10)], 0x1E1EC8u) << "lower left";
}

TEST(ScreenshotWin, AMissingLastFolderLevelIsCreated) {
    TempFolder folder;
    Quarters w;
    ASSERT_TRUE(w.create(40, 30));
    ASSERT_TRUE(shown(w));
    const std::wstring path = folder.file(L"new") + L"\\shot.png";
    std::wstring message;
    EXPECT_TRUE(captureWindowPng(w.hwnd(), path, message));
    EXPECT_EQ(decodePng(path).width, 320u);
}

TEST(ScreenshotWin, FailuresComeBackWithTheirMessages) {
    TempFolder folder;
    std::wstring message;
    EXPECT_FALSE(captureWindowPng(nullptr, folder.file(L"a.png"), message));
    EXPECT_EQ(message, L"窗口无效，截图没有做");

    Quarters w;
    ASSERT_TRUE(w.create(40, 30));
    // The size is set to 0 x 0 and the position and Z order are kept, so the window has no client
    // pixels to capture.
    SetWindowPos(w.hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(captureWindowPng(w.hwnd(), folder.file(L"b.png"), message));
    EXPECT_EQ(message, L"窗口还没有可截的内容");

    // Two missing levels: the file cannot be created, and the message names the code and path.
    SetWindowPos(w.hwnd(), nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(shown(w));
    // Both "x" and "y" are missing here, while the previous test has only one missing level.
    const std::wstring deep = folder.file(L"x") + L"\\y\\c.png";
    EXPECT_FALSE(captureWindowPng(w.hwnd(), deep, message));
    // rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(message.rfind(L"写 PNG 失败（0x", 0), 0u);
    // The last deep.size() + 2 characters are the two punctuation characters and then the full
    // path.
    EXPECT_EQ(message.substr(message.size() - deep.size() - 2), L"）：" + deep);
    EXPECT_EQ(GetFileAttributesW(deep.c_str()), INVALID_FILE_ATTRIBUTES);

    // A drive that does not exist: the same message, nothing written.
    const std::wstring drive = L"Q:\\Zivra\\d.png";
    if (GetFileAttributesW(L"Q:\\") == INVALID_FILE_ATTRIBUTES) {
        EXPECT_FALSE(captureWindowPng(w.hwnd(), drive, message));
        EXPECT_EQ(message.substr(message.size() - drive.size() - 2), L"）：" + drive);
    }

    // The handle is kept so that it can still be passed after destroy().
    const HWND gone = w.hwnd();
    w.destroy();
    EXPECT_FALSE(captureWindowPng(gone, folder.file(L"e.png"), message));
    EXPECT_EQ(message, L"窗口无效，截图没有做");
}

}  // namespace
}  // namespace zivra
