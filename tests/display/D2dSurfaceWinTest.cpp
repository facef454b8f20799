// Runs on the test's main thread, which owns every window it creates.
//
// The drawing surface against real windows under Wine: when a target can be made, what device
// loss does to it, and the generation that tells painters to rebuild.
#include <gtest/gtest.h>

#include <d2derr.h>

#include "display/D2dSurface.h"
#include "win/Window.h"

namespace zivra {
namespace {

// Cast once so the injected failure and the classify check use the same HRESULT type as S_OK and
// E_FAIL.
constexpr HRESULT kRecreateTarget = static_cast<HRESULT>(D2DERR_RECREATE_TARGET);

// Bare popup that adds only its own class name to Window.
class Plain : public Window {
  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestSurfacePlain";
        return wc;
    }
};

struct KindCase {
    const char* name;
    D2dSurface::TargetKind kind;
};
// Every test loops over both kinds, so window and DC targets must follow the same rules; name
// labels the failing kind.
const KindCase kKinds[] = {{"window target", D2dSurface::TargetKind::window},
                           {"DC target", D2dSurface::TargetKind::deviceContext}};

// Setting the value that is already in effect leaves the generation alone, so painters rebuild
// only on a real change.
TEST(D2dSurface, DpiZeroReadsAs96AndAChangeMakesANewGeneration) {
    D2dSurface s;
    s.setDpi(0);
    EXPECT_EQ(s.dpi(), 96u);
    const auto g = s.generation();
    s.setDpi(96);
    EXPECT_EQ(s.generation(), g);
    s.setDpi(144);
    EXPECT_EQ(s.dpi(), 144u);
    EXPECT_NE(s.generation(), g);
}

// The steps run in order: no factory, then a null window, a 0 by 0 client area and a 40 by 0 one
// each refuse a target, and endDraw with no target gives E_FAIL.
TEST(D2dSurface, NoTargetWithoutFactoryWindowOrClientArea) {
    for (const KindCase& k : kKinds) {
        D2dSurface s;
        s.setTargetKind(k.kind);
        Plain w;
        ASSERT_TRUE(w.create(L"surface", WS_POPUP, {0, 0, 0, 0}));
        EXPECT_FALSE(s.ensureTarget(w.hwnd())) << k.name << ": no factory yet";
        ASSERT_TRUE(s.initFactories());
        EXPECT_FALSE(s.ensureTarget(nullptr)) << k.name;
        EXPECT_FALSE(s.ensureTarget(w.hwnd())) << k.name << ": 0 x 0 client area";
        EXPECT_EQ(s.targetsCreated(), 0u) << k.name;
        EXPECT_EQ(s.endDraw(), E_FAIL) << k.name;

        SetWindowPos(w.hwnd(), nullptr, 0, 0, 40, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_FALSE(s.ensureTarget(w.hwnd())) << k.name << ": 0 high";
        SetWindowPos(w.hwnd(), nullptr, 0, 0, 40, 30, SWP_NOZORDER | SWP_NOACTIVATE);
        const auto g = s.generation();
        // The second call keeps the first target, so only one is counted while the generation has
        // moved once.
        EXPECT_TRUE(s.ensureTarget(w.hwnd())) << k.name;
        EXPECT_TRUE(s.ensureTarget(w.hwnd())) << k.name << ": kept";
        EXPECT_EQ(s.targetsCreated(), 1u) << k.name;
        EXPECT_NE(s.generation(), g) << k.name;

        const HWND gone = w.hwnd();
        w.destroy();
        // Released first because ensureTarget keeps an existing target, as the kept check shows;
        // only then is the stale handle tried.
        s.releaseTarget();
        EXPECT_FALSE(s.ensureTarget(gone)) << k.name << ": destroyed window";
        EXPECT_EQ(s.target(), nullptr) << k.name;
    }
}

// A draw ends normally, then failNextEndDraw injects device loss: end() reports recreateTarget on
// each call and the target is dropped. The next scope builds the second target with a new
// generation.
TEST(D2dSurface, ADeviceLostAtEndDrawDropsTheTargetAndTheNextOneIsNew) {
    for (const KindCase& k : kKinds) {
        D2dSurface s;
        s.setTargetKind(k.kind);
        ASSERT_TRUE(s.initFactories());
        Plain w;
        ASSERT_TRUE(w.create(L"surface", WS_POPUP, {0, 0, 50, 40}));
        // One window DC serves every scope of this kind and is released after the last.
        HDC dc = GetDC(w.hwnd());
        {
            D2dSurface::DrawScope scope(s, w.hwnd(), dc);
            ASSERT_TRUE(scope.drawing()) << k.name;
            EXPECT_EQ(scope.end(), D2dSurface::Status::ok) << k.name;
        }
        const auto g = s.generation();
        s.failNextEndDraw(kRecreateTarget);
        {
            D2dSurface::DrawScope scope(s, w.hwnd(), dc);
            ASSERT_TRUE(scope.drawing()) << k.name;
            EXPECT_EQ(scope.end(), D2dSurface::Status::recreateTarget) << k.name;
            EXPECT_EQ(scope.end(), D2dSurface::Status::recreateTarget) << k.name << ": once";
        }
        EXPECT_EQ(s.target(), nullptr) << k.name;
        {
            // Leaving the scope without end() still ends the draw.
            D2dSurface::DrawScope scope(s, w.hwnd(), dc);
            EXPECT_TRUE(scope.drawing()) << k.name;
        }
        EXPECT_EQ(s.targetsCreated(), 2u) << k.name;
        EXPECT_NE(s.generation(), g) << k.name;
        D2dSurface::DrawScope again(s, w.hwnd(), dc);
        EXPECT_TRUE(again.drawing()) << k.name << ": the previous draw was ended";
        EXPECT_EQ(again.end(), D2dSurface::Status::ok) << k.name;
        ReleaseDC(w.hwnd(), dc);
    }
}

TEST(D2dSurface, ColoursConvertChannelByChannel) {
    // ARGB 0x40FF8000: alpha 0x40 = 64, red 0xFF, green 0x80 = 128, blue 0, each divided by 255.
    const D2D1_COLOR_F c = toColorF(0x40FF8000);
    EXPECT_FLOAT_EQ(c.a, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_EQ(D2dSurface::classify(S_OK), D2dSurface::Status::ok);
    EXPECT_EQ(D2dSurface::classify(kRecreateTarget), D2dSurface::Status::recreateTarget);
    // A failure other than device loss, such as E_OUTOFMEMORY, is classified as failed.
    EXPECT_EQ(D2dSurface::classify(E_OUTOFMEMORY), D2dSurface::Status::failed);
}

}  // namespace
}  // namespace zivra
