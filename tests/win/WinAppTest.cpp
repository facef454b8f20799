// Runs on the test's main thread, which owns the message loop and its window.
#include "win/WinApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zivra {
namespace {

// Private messages in the WM_APP range, so no system message collides with them.
constexpr UINT kSwallowed = WM_APP + 1;
constexpr UINT kDispatched = WM_APP + 2;

// A main window that takes kSwallowed in PreTranslateMessage and records what is dispatched.
class LoopWindow : public Window {
  public:
    // Point at the test's vectors; both must be set before any message of this window reaches the
    // loop.
    std::vector<UINT>* preTranslated = nullptr;
    std::vector<UINT>* dispatched = nullptr;

    // Messages for other windows pass untouched; for this one every message is logged, and
    // kSwallowed returns true so Run never dispatches it.
    bool PreTranslateMessage(MSG& msg) override {
        if (msg.hwnd != hwnd())
            return false;
        preTranslated->push_back(msg.message);
        return msg.message == kSwallowed;
    }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestLoopWindow";
        return wc;
    }
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kSwallowed || msg == kDispatched) {
            dispatched->push_back(msg);
            return 0;
        }
        return Window::onMessage(msg, wParam, lParam);
    }
};

class TestApp : public WinApp {
  public:
    // Hands ownership to the application while keeping a raw pointer, valid only while the
    // application holds the window.
    LoopWindow* adopt(std::unique_ptr<LoopWindow> window) {
        LoopWindow* raw = window.get();
        m_pMainWnd = std::move(window);
        return raw;
    }
};

// current() points at the application from its construction to its destruction and is null
// otherwise.
TEST(WinAppTest, TheApplicationObjectIsCurrentWhileItExists) {
    EXPECT_EQ(WinApp::current(), nullptr);
    {
        TestApp app;
        EXPECT_EQ(WinApp::current(), &app);
    }
    EXPECT_EQ(WinApp::current(), nullptr);
}

TEST(WinAppTest, RunRoutesMessagesThroughTheMainWindowAndReturnsTheQuitCode) {
    std::vector<UINT> preTranslated;
    std::vector<UINT> dispatched;
    TestApp app;
    auto window = std::make_unique<LoopWindow>();
    window->preTranslated = &preTranslated;
    window->dispatched = &dispatched;
    ASSERT_TRUE(window->create(L"loop", WS_OVERLAPPEDWINDOW, {0, 0, 200, 100}));
    HWND h = window->hwnd();
    app.adopt(std::move(window));

    ASSERT_TRUE(PostMessageW(h, kSwallowed, 0, 0));
    ASSERT_TRUE(PostMessageW(h, kDispatched, 0, 0));
    // WM_QUIT is retrieved only after the two posted messages, so Run handles both first and
    // returns the quit code 5.
    PostQuitMessage(5);

    EXPECT_EQ(app.Run(), 5);
    // Both were seen before dispatch; only the second was dispatched.
    EXPECT_EQ(preTranslated, (std::vector<UINT>{kSwallowed, kDispatched}));
    EXPECT_EQ(dispatched, (std::vector<UINT>{kDispatched}));
    // The loop's end releases the main window together with its HWND.
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_FALSE(IsWindow(h));
}

TEST(WinAppTest, ExitInstanceWithoutARunReturnsZeroAndReleasesTheMainWindow) {
    TestApp app;
    auto window = std::make_unique<LoopWindow>();
    ASSERT_TRUE(window->create(L"loop exit", WS_OVERLAPPEDWINDOW, {0, 0, 200, 100}));
    HWND h = window->hwnd();
    app.adopt(std::move(window));
    // ExitInstance alone returns 0 and still destroys the adopted window.
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_FALSE(IsWindow(h));
}

}  // namespace
}  // namespace zivra
