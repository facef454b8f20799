// Runs on the test's main thread, which owns every window it creates.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "win/Window.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;

// One handler call; only the mouse or key part is filled, and the other stays default.
struct Seen {
    std::string handler;
    MouseEvent mouse;
    KeyEvent key;
};

// Records each input handler call; `handles` decides what the handlers report.
class InputProbe : public Window {
  public:
    // What every recording handler returns: true consumes the input, false passes it on.
    bool handles = true;
    std::vector<Seen> seen;
    int leaves = 0;
    // Starts true, so it reads false only after onMouseLeave ran with tracking already ended.
    bool trackingDuringLeave = true;
    // Starts at an invalid handle so a reported nullptr can be told apart from no report at all.
    HWND captureWentTo = reinterpret_cast<HWND>(-1);
    UINT dpiAfterParent = 0;
    UINT_PTR lastTimer = 0;
    int timerTicks = 0;
    // Counts mouse messages that reach onMessage; handled ones do not get there, declined ones do.
    int unhandled = 0;

    // Top-level probes stay hidden since their style lacks WS_VISIBLE; child probes are visible
    // within the parent.
    bool createHidden(const wchar_t* title, HWND parent = nullptr) {
        const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
        return create(title, style, {0, 0, 300, 200}, parent);
    }
    const Seen& last() const { return seen.back(); }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestInputProbe";
        return wc;
    }
    // Logs the call and returns handles, so one flag decides for every handler.
    bool record(const char* handler, const MouseEvent& e) {
        seen.push_back({handler, e, {}});
        return handles;
    }
    bool record(const char* handler, const KeyEvent& e) {
        seen.push_back({handler, {}, e});
        return handles;
    }
    bool onMouseDown(const MouseEvent& e) override { return record("down", e); }
    bool onMouseUp(const MouseEvent& e) override { return record("up", e); }
    bool onMouseMove(const MouseEvent& e) override { return record("move", e); }
    bool onMouseWheel(const MouseEvent& e) override { return record("wheel", e); }
    // The hit-test code has no field of its own, so it travels in keys.
    bool onSetCursor(UINT hitTest, const MouseEvent& e) override {
        MouseEvent withHit = e;
        withHit.keys = hitTest;  // carried in the record for the check
        return record("cursor", withHit);
    }
    bool onEraseBackground(HDC) override { return record("erase", MouseEvent{}); }
    bool onKeyDown(const KeyEvent& e) override { return record("keydown", e); }
    bool onChar(const KeyEvent& e) override { return record("char", e); }
    // Records whether tracking was still on while the leave was being reported.
    void onMouseLeave() override {
        ++leaves;
        trackingDuringLeave = trackingMouseLeave();
    }
    void onCaptureChanged(HWND newOwner) override { captureWentTo = newOwner; }
    void onDpiChangedAfterParent(UINT dpi) override { dpiAfterParent = dpi; }
    void onTimer(UINT_PTR id) override {
        lastTimer = id;
        ++timerTicks;
    }
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST)
            ++unhandled;
        return Window::onMessage(msg, wParam, lParam);
    }
};

// A probe that keeps the default double-click handling.
class PressOnlyProbe : public InputProbe {};

struct MouseCase {
    UINT msg;
    const char* handler;
    MouseButton button;
};

// Each message with the handler and button it must reach; a move carries no button.
constexpr MouseCase kMouseCases[] = {
    {WM_LBUTTONDOWN, "down", MouseButton::left},   {WM_RBUTTONDOWN, "down", MouseButton::right},
    {WM_MBUTTONDOWN, "down", MouseButton::middle}, {WM_LBUTTONUP, "up", MouseButton::left},
    {WM_RBUTTONUP, "up", MouseButton::right},      {WM_MOUSEMOVE, "move", MouseButton::none},
};

TEST(WindowInputTest, MouseMessagesReachTheirHandlersWithSignedClientPoints) {
    InputProbe w;
    ASSERT_TRUE(w.createHidden(L"probe mouse"));
    for (const auto& c : kMouseCases) {
        // A captured pointer left of and above the window: LOWORD would give 65531.
        SendMessageW(w.hwnd(), c.msg, MK_SHIFT, MAKELPARAM(-5, -7));
        ASSERT_FALSE(w.seen.empty()) << "message " << c.msg;
        const Seen& s = w.last();
        EXPECT_EQ(s.handler, c.handler) << "message " << c.msg;
        EXPECT_EQ(s.mouse.button, c.button) << "message " << c.msg;
        EXPECT_EQ(s.mouse.x, -5) << "message " << c.msg;
        EXPECT_EQ(s.mouse.y, -7) << "message " << c.msg;
        // dipX is derived from the signed -5 at the window's own DPI.
        EXPECT_EQ(s.mouse.dipX, dipFromPixels(-5, w.dpi())) << "message " << c.msg;
        // MK_SHIFT in wParam shows as shift, with control clear.
        EXPECT_TRUE(s.mouse.shift()) << "message " << c.msg;
        EXPECT_FALSE(s.mouse.control()) << "message " << c.msg;
    }
    // Every message was taken by a handler, so none reached onMessage.
    EXPECT_EQ(w.unhandled, 0);
}

// With handles false both messages fall through to onMessage, so the count is 2.
TEST(WindowInputTest, DeclinedMouseMessagesGoOnToTheGenericHandler) {
    InputProbe w;
    w.handles = false;
    ASSERT_TRUE(w.createHidden(L"probe declined"));
    SendMessageW(w.hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
    SendMessageW(w.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(w.unhandled, 2);
}

struct DipCase {
    int pixels;
    UINT dpi;
    int dip;
};

// MulDiv rounding, half away from zero; a DPI of 0 counts as 96.
constexpr DipCase kDipCases[] = {
    {150, 144, 100}, {151, 144, 101}, {-151, 144, -101}, {120, 120, 96},
    {300, 0, 300},   {1, 192, 1},     {3, 192, 2},
};

// Examples: 151 px at 144 DPI is 151*96/144 = 100.67, so 101; 3 px at 192 is 1.5, rounding to 2; 1
// px at 192 is 0.5, rounding to 1.
TEST(WindowInputTest, DeviceIndependentPointsUseMulDivRounding) {
    for (const auto& c : kDipCases)
        EXPECT_EQ(dipFromPixels(c.pixels, c.dpi), c.dip) << c.pixels << " px at " << c.dpi;
}

// The local probe overrides onDoubleClick; PressOnlyProbe keeps the default, which turns a double
// click into a plain press of the same button.
TEST(WindowInputTest, DoubleClickIsAPressUnlessTheWindowTakesDoubleClicks) {
    class DoubleProbe : public InputProbe {
      protected:
        bool onDoubleClick(const MouseEvent& e) override { return record("double", e); }
    };
    PressOnlyProbe pressOnly;
    DoubleProbe doubles;
    ASSERT_TRUE(pressOnly.createHidden(L"probe press only"));
    ASSERT_TRUE(doubles.createHidden(L"probe doubles"));
    SendMessageW(pressOnly.hwnd(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 4));
    SendMessageW(doubles.hwnd(), WM_RBUTTONDBLCLK, 0, MAKELPARAM(3, 4));
    // Each window got exactly one call, so the default does not report the double click a second
    // way.
    ASSERT_EQ(pressOnly.seen.size(), 1u);
    EXPECT_EQ(pressOnly.last().handler, "down");
    EXPECT_EQ(pressOnly.last().mouse.button, MouseButton::left);
    ASSERT_EQ(doubles.seen.size(), 1u);
    EXPECT_EQ(doubles.last().handler, "double");
    EXPECT_EQ(doubles.last().mouse.button, MouseButton::right);
}

// The child sits at (20, 10) in the parent and declines everything, so the turn has to travel
// upward.
TEST(WindowInputTest, WheelPointIsInClientCoordinatesAndAnUnhandledTurnGoesToTheParent) {
    InputProbe parent;
    ASSERT_TRUE(parent.createHidden(L"probe wheel parent"));
    InputProbe child;
    child.handles = false;
    ASSERT_TRUE(child.createHidden(L"probe wheel child", parent.hwnd()));
    SetWindowPos(child.hwnd(), nullptr, 20, 10, 100, 80, SWP_NOZORDER | SWP_NOACTIVATE);

    // WM_MOUSEWHEEL carries a screen point, so the test converts child client (30, 40) to screen;
    // the high word of wParam holds -240 as an unsigned 16-bit value.
    POINT screen{30, 40};
    ClientToScreen(child.hwnd(), &screen);
    SendMessageW(child.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-240)),
                 MAKELPARAM(screen.x, screen.y));

    ASSERT_EQ(child.seen.size(), 1u);
    EXPECT_EQ(child.last().mouse.x, 30);
    EXPECT_EQ(child.last().mouse.y, 40);
    EXPECT_EQ(child.last().mouse.wheelDelta, -240);
    EXPECT_TRUE(child.last().mouse.control());
    // The child declined it: the default handling passes it to the parent, in its coordinates.
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.last().handler, "wheel");
    // The parent sees the same screen point in its own client space, 30+20 and 40+10.
    EXPECT_EQ(parent.last().mouse.x, 50);
    EXPECT_EQ(parent.last().mouse.y, 50);
    EXPECT_EQ(parent.last().mouse.wheelDelta, -240);
}

TEST(WindowInputTest, KeysCarryTheAutoRepeatFlag) {
    InputProbe w;
    ASSERT_TRUE(w.createHidden(L"probe keys"));
    // lParam 1 means a repeat count of 1 with bit 30, the previous key state, clear, so no
    // auto-repeat.
    SendMessageW(w.hwnd(), WM_KEYDOWN, VK_F5, 1);
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.last().handler, "keydown");
    EXPECT_EQ(w.last().key.code, static_cast<UINT>(VK_F5));
    EXPECT_FALSE(w.last().key.repeat);
    EXPECT_EQ(w.last().key.repeatCount, 1u);

    // Bit 30 set marks an auto-repeat; the low word gives the count 3.
    SendMessageW(w.hwnd(), WM_KEYDOWN, VK_SPACE, (1L << 30) | 3);
    EXPECT_TRUE(w.last().key.repeat);
    EXPECT_EQ(w.last().key.repeatCount, 3u);

    SendMessageW(w.hwnd(), WM_CHAR, L'z', 1);
    EXPECT_EQ(w.last().handler, "char");
    EXPECT_EQ(w.last().key.code, static_cast<UINT>(L'z'));
}

TEST(WindowInputTest, SetCursorAndEraseReturnTrueWhenHandled) {
    InputProbe w;
    ASSERT_TRUE(w.createHidden(L"probe cursor"));
    // WM_SETCURSOR returns TRUE when handled; the hit-test code comes from the low word of lParam.
    EXPECT_EQ(SendMessageW(w.hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(w.hwnd()),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.last().handler, "cursor");
    EXPECT_EQ(w.last().mouse.keys, static_cast<UINT>(HTCLIENT));

    HDC dc = GetDC(w.hwnd());
    // A handled erase must return nonzero so the system treats the background as erased.
    EXPECT_NE(SendMessageW(w.hwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    EXPECT_EQ(w.last().handler, "erase");

    // Declined: the class has no brush, so the default erases nothing and says so.
    w.handles = false;
    EXPECT_EQ(SendMessageW(w.hwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    ReleaseDC(w.hwnd(), dc);
}

// WM_SETCURSOR carries no point, so the handler must read the cursor position and convert it to
// client coordinates.
TEST(WindowInputTest, SetCursorReportsThePointerInClientCoordinates) {
    InputProbe w;
    ASSERT_TRUE(w.create(L"probe cursor point", WS_POPUP | WS_VISIBLE, {100, 100, 400, 300}));
    POINT inside{37, 21};
    ClientToScreen(w.hwnd(), &inside);
    // The cursor is placed at client (37, 21) of a visible popup before the message is sent.
    ASSERT_TRUE(SetCursorPos(inside.x, inside.y));
    SendMessageW(w.hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(w.hwnd()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.last().mouse.x, 37);
    EXPECT_EQ(w.last().mouse.y, 21);
}

TEST(WindowInputTest, DpiChangeAfterParentReportsTheWindowsDpi) {
    InputProbe parent;
    ASSERT_TRUE(parent.createHidden(L"probe dpi parent"));
    InputProbe child;
    ASSERT_TRUE(child.createHidden(L"probe dpi child", parent.hwnd()));
    // The message carries no DPI, so the handler is given the window's current one, which is never
    // 0.
    SendMessageW(child.hwnd(), WM_DPICHANGED_AFTERPARENT, 0, 0);
    EXPECT_EQ(child.dpiAfterParent, child.dpi());
    EXPECT_NE(child.dpiAfterParent, 0u);
}

TEST(WindowInputTest, CaptureIsReleasedOnlyByItsHolderAndLosingItIsReported) {
    InputProbe a;
    InputProbe b;
    ASSERT_TRUE(a.create(L"probe capture a", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100}));
    ASSERT_TRUE(b.create(L"probe capture b", WS_POPUP | WS_VISIBLE, {200, 0, 300, 100}));

    // When b takes the capture, a is told through onCaptureChanged that b now holds it.
    a.captureMouse();
    ASSERT_TRUE(a.hasMouseCapture());
    b.captureMouse();
    EXPECT_FALSE(a.hasMouseCapture());
    EXPECT_EQ(a.captureWentTo, b.hwnd());

    // a no longer holds it: its release must not take b's capture away.
    a.releaseMouse();
    EXPECT_TRUE(b.hasMouseCapture());
    // Releasing the last capture reports nullptr as the new owner.
    b.releaseMouse();
    EXPECT_FALSE(b.hasMouseCapture());
    EXPECT_EQ(b.captureWentTo, nullptr);
}

TEST(WindowInputTest, MouseLeaveEndsTrackingSoThatTheNextMoveTracksAgain) {
    InputProbe w;
    ASSERT_TRUE(w.create(L"probe leave", WS_POPUP | WS_VISIBLE, {0, 0, 200, 200}));
    // Two rounds prove that a leave ends tracking and that the next request arms it again.
    for (int round = 1; round <= 2; ++round) {
        // Tracking starts while the pointer is over the window, as from a mouse move.
        ASSERT_TRUE(SetCursorPos(100, 100));
        w.trackMouseLeave();
        ASSERT_TRUE(w.trackingMouseLeave()) << "round " << round;
        w.trackMouseLeave();  // a second request while tracking asks for nothing more
        // Moving the pointer off the window brings the leave; the pump waits up to 5 seconds for
        // the count to reach this round.
        ASSERT_TRUE(SetCursorPos(600, 500));
        ASSERT_TRUE(test::pumpMessagesUntil([&] { return w.leaves == round; }, 5s))
            << "round " << round;
        EXPECT_FALSE(w.trackingMouseLeave()) << "round " << round;
        // Tracking had already ended when onMouseLeave ran.
        EXPECT_FALSE(w.trackingDuringLeave) << "round " << round;
    }
}

TEST(WindowInputTest, TimersTickWithTheirIdUntilKilled) {
    InputProbe w;
    ASSERT_TRUE(w.createHidden(L"probe timer"));
    // Timer 9 fires every 10 ms; the pump runs until two ticks arrive or 5 seconds pass.
    ASSERT_TRUE(w.setTimer(9, 10));
    ASSERT_TRUE(test::pumpMessagesUntil([&] { return w.timerTicks >= 2; }, 5s));
    EXPECT_EQ(w.lastTimer, 9u);
    w.killTimer(9);
    // Nothing stays queued for a killed timer.
    MSG msg{};
    // No WM_TIMER for this window may remain after killTimer; PM_NOREMOVE looks without taking
    // anything off the queue.
    EXPECT_FALSE(PeekMessageW(&msg, w.hwnd(), WM_TIMER, WM_TIMER, PM_NOREMOVE));
}

}  // namespace
}  // namespace zivra
