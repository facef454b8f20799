// Runs on the test's main thread, which owns every window it creates.
#include "win/SubclassedControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "win/Window.h"

namespace zivra {
namespace {

// Top-level parent for the edit fields under test, registered under its own class name.
class Host : public Window {
  public:
    bool createTop() { return create(L"control host", WS_OVERLAPPEDWINDOW, {0, 0, 300, 200}); }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestControlHost";
        return wc;
    }
};

// An edit field that swallows 'x', takes Return itself and counts the messages it sees.
class FilteredEdit : public SubclassedControl {
  public:
    // Virtual-key codes in the order onKeyDown saw them, including the ones it let through.
    std::vector<UINT> keysDown;
    int returns = 0;
    int settexts = 0;

  protected:
    // Returning true keeps the key from the edit; only Return is taken, and every key is logged
    // first.
    bool onKeyDown(const KeyEvent& e) override {
        keysDown.push_back(e.code);
        if (e.code == VK_RETURN) {
            ++returns;
            return true;
        }
        return false;
    }
    // Only 'x' is swallowed; every other character reaches the edit.
    bool onChar(const KeyEvent& e) override { return e.code == L'x'; }
    // Counts WM_SETTEXT and hands every message to the base, which forwards it to the edit's own
    // procedure, so the text still changes.
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_SETTEXT)
            ++settexts;
        return SubclassedControl::onMessage(msg, wParam, lParam);
    }
};

// Reads at most 63 characters into a zeroed buffer; longer text is cut.
std::wstring textOf(HWND hwnd) {
    wchar_t buffer[64]{};
    GetWindowTextW(hwnd, buffer, 64);
    return buffer;
}

// Sends one synchronous WM_CHAR per character with a repeat count of 1, as typing would.
void typeChars(HWND hwnd, const std::wstring& text) {
    for (wchar_t c : text)
        SendMessageW(hwnd, WM_CHAR, c, 1);
}

constexpr RECT kFieldRect{10, 10, 200, 34};

TEST(SubclassedControlTest, SeesTheEditFieldsMessagesAndDecidesWhatReachesIt) {
    Host host;
    ASSERT_TRUE(host.createTop());
    FilteredEdit edit;
    ASSERT_TRUE(edit.create(L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, kFieldRect,
                            host.hwnd(), 7));
    // The last create argument becomes the control ID.
    EXPECT_EQ(GetDlgCtrlID(edit.hwnd()), 7);

    // Both 'x' characters are dropped, so "axbx c" leaves "ab c".
    typeChars(edit.hwnd(), L"axbx c");
    EXPECT_EQ(textOf(edit.hwnd()), L"ab c");

    SendMessageW(edit.hwnd(), WM_KEYDOWN, VK_RETURN, 1);
    SendMessageW(edit.hwnd(), WM_KEYDOWN, VK_HOME, 1);
    EXPECT_EQ(edit.returns, 1);
    // Home is logged but not taken, and the order of arrival is kept.
    EXPECT_EQ(edit.keysDown, (std::vector<UINT>{VK_RETURN, VK_HOME}));

    // Everything else passes through onMessage to the control's own procedure.
    SetWindowTextW(edit.hwnd(), L"set");
    EXPECT_EQ(edit.settexts, 1);
    EXPECT_EQ(textOf(edit.hwnd()), L"set");
}

// A control the object created is destroyed with it; one it only attached to is released alive and
// no longer subclassed.
TEST(SubclassedControlTest, ACreatedControlGoesWithTheObjectAnAttachedOneStays) {
    Host host;
    ASSERT_TRUE(host.createTop());

    auto created = std::make_unique<FilteredEdit>();
    ASSERT_TRUE(created->create(L"EDIT", L"", WS_CHILD, kFieldRect, host.hwnd(), 1));
    HWND createdHwnd = created->hwnd();
    created.reset();
    EXPECT_FALSE(IsWindow(createdHwnd));

    HWND foreign = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 10, 40, 190, 24, host.hwnd(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(foreign, nullptr);
    {
        FilteredEdit attached;
        ASSERT_TRUE(attached.attach(foreign));
        EXPECT_FALSE(attached.attach(foreign));  // one control per object
        typeChars(foreign, L"xy");
        EXPECT_EQ(textOf(foreign), L"y");
    }
    // Still alive and no longer filtered.
    ASSERT_TRUE(IsWindow(foreign));
    // With the object gone 'x' reaches the edit again, appending to the earlier "y".
    typeChars(foreign, L"x");
    EXPECT_EQ(textOf(foreign), L"yx");
}

TEST(SubclassedControlTest, DetachStopsFilteringAndAControlDestroyedFirstIsForgotten) {
    Host host;
    ASSERT_TRUE(host.createTop());
    FilteredEdit edit;
    ASSERT_TRUE(edit.create(L"EDIT", L"", WS_CHILD, kFieldRect, host.hwnd(), 1));
    HWND hwnd = edit.hwnd();
    // detach leaves the window alive and unfiltered; the caller then owns it and destroys it.
    edit.detach();
    EXPECT_EQ(edit.hwnd(), nullptr);
    typeChars(hwnd, L"x");
    EXPECT_EQ(textOf(hwnd), L"x");
    DestroyWindow(hwnd);

    FilteredEdit second;
    ASSERT_TRUE(second.create(L"EDIT", L"", WS_CHILD, kFieldRect, host.hwnd(), 2));
    host.destroy();  // takes the control with it
    // The object learns of its control's destruction through the parent and clears its handle.
    EXPECT_EQ(second.hwnd(), nullptr);
    // The object can take a new control afterwards.
    Host other;
    ASSERT_TRUE(other.createTop());
    EXPECT_TRUE(second.create(L"EDIT", L"", WS_CHILD, kFieldRect, other.hwnd(), 3));
}

TEST(SubclassedControlTest, CreationFailsForAnUnknownClassOrASecondControl) {
    Host host;
    ASSERT_TRUE(host.createTop());
    FilteredEdit edit;
    // A failed create leaves the object empty and reusable; once it holds a control, a second
    // create fails.
    EXPECT_FALSE(edit.create(L"NoSuchControlClass", L"", WS_CHILD, kFieldRect, host.hwnd(), 1));
    EXPECT_EQ(edit.hwnd(), nullptr);
    ASSERT_TRUE(edit.create(L"EDIT", L"", WS_CHILD, kFieldRect, host.hwnd(), 1));
    EXPECT_FALSE(edit.create(L"EDIT", L"", WS_CHILD, kFieldRect, host.hwnd(), 2));
}

}  // namespace
}  // namespace zivra
