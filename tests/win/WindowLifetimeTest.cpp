// Runs on the test's main thread, which owns every window it creates.
//
// The destruction rule of Window.h: the window either goes first (onDestroy runs on a whole
// object) or with the object (no derived handler runs once the derived part is gone), and
// member child windows go while the members their parent's handlers read are still alive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "win/Window.h"

namespace zivra {
namespace {

// What happened, in order, across windows and destructors.
using Journal = std::vector<std::string>;

// A member whose destructor marks in the journal that the parent's state is gone.
class StateMember {
  public:
    StateMember(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    ~StateMember() { m_journal.push_back(m_name + " state gone"); }
    Journal& journal() { return m_journal; }

  private:
    Journal& m_journal;
    std::string m_name;
};

class JournalWindow : public Window {
  public:
    JournalWindow(Journal& journal, std::string name) : m_state(journal, std::move(name)) {}
    bool createTop(const wchar_t* title) {
        return create(title, WS_OVERLAPPEDWINDOW, {0, 0, 300, 200});
    }
    bool createChild(HWND parent) {
        return create(L"child", WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, parent);
    }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestJournalWindow";
        return wc;
    }
    void onDestroy() override { m_state.journal().push_back(label() + " onDestroy"); }
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Reads the state member: must never run once it is destroyed.
        if (msg == WM_PARENTNOTIFY || msg == WM_SETFOCUS)
            m_state.journal().push_back(label() + " handler");
        return Window::onMessage(msg, wParam, lParam);
    }
    std::string label() const { return hwnd() && GetParent(hwnd()) ? "child" : "parent"; }

    StateMember m_state;
};

// A parent holding a child window as a member, declared after the state its handlers read.
class ParentWithChild : public JournalWindow {
  public:
    explicit ParentWithChild(Journal& journal)
        : JournalWindow(journal, "parent"), m_child(journal, "child") {}
    bool createBoth() { return createTop(L"parent with child") && m_child.createChild(hwnd()); }
    JournalWindow& child() { return m_child; }

  private:
    JournalWindow m_child;
};

// Index of an entry, or -1.
int indexOf(const Journal& journal, const std::string& entry) {
    for (size_t i = 0; i < journal.size(); ++i) {
        if (journal[i] == entry)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(WindowLifetimeTest, DestroyingTheObjectDestroysTheWindowWithoutDerivedHandlers) {
    Journal journal;
    HWND hwnd = nullptr;
    {
        JournalWindow w(journal, "parent");
        ASSERT_TRUE(w.createTop(L"lifetime object first"));
        hwnd = w.hwnd();
    }
    EXPECT_FALSE(IsWindow(hwnd));
    // The derived part was gone before the window: its onDestroy never ran.
    EXPECT_EQ(journal, Journal{"parent state gone"});
}

TEST(WindowLifetimeTest, AWindowThatGoesFirstRunsOnDestroyAndLeavesTheObjectWithoutOne) {
    struct Way {
        const char* name;
        void (*end)(JournalWindow&);
    };
    const Way ways[] = {
        {"destroy()", [](JournalWindow& w) { w.destroy(); }},
        {"WM_CLOSE", [](JournalWindow& w) { SendMessageW(w.hwnd(), WM_CLOSE, 0, 0); }},
        {"DestroyWindow", [](JournalWindow& w) { DestroyWindow(w.hwnd()); }},
    };
    for (const auto& way : ways) {
        Journal journal;
        {
            JournalWindow w(journal, "parent");
            ASSERT_TRUE(w.createTop(L"lifetime window first")) << way.name;
            HWND hwnd = w.hwnd();
            way.end(w);
            EXPECT_FALSE(IsWindow(hwnd)) << way.name;
            EXPECT_EQ(w.hwnd(), nullptr) << way.name;
            // Once more is harmless.
            w.destroy();
        }
        EXPECT_EQ(journal, (Journal{"parent onDestroy", "parent state gone"})) << way.name;
    }
}

TEST(WindowLifetimeTest, AChildObjectOutlivingItsParentsWindowIsLeftWithoutAWindow) {
    Journal journal;
    JournalWindow parent(journal, "parent");
    auto child = std::make_unique<JournalWindow>(journal, "child");
    ASSERT_TRUE(parent.createTop(L"lifetime parent first"));
    ASSERT_TRUE(child->createChild(parent.hwnd()));
    HWND childHwnd = child->hwnd();

    parent.destroy();
    EXPECT_FALSE(IsWindow(childHwnd));
    EXPECT_EQ(child->hwnd(), nullptr);
    EXPECT_NE(indexOf(journal, "child onDestroy"), -1);
    child.reset();  // nothing left to destroy
    EXPECT_EQ(journal.back(), "child state gone");
}

TEST(WindowLifetimeTest, MemberChildWindowsGoWhileTheParentsStateIsAlive) {
    Journal journal;
    HWND parentHwnd = nullptr;
    HWND childHwnd = nullptr;
    {
        ParentWithChild parent(journal);
        ASSERT_TRUE(parent.createBoth());
        parentHwnd = parent.hwnd();
        childHwnd = parent.child().hwnd();
        // The focused child's destruction moves the focus: one more message for the parent.
        ShowWindow(parentHwnd, SW_SHOWNOACTIVATE);
        SetFocus(childHwnd);
    }
    EXPECT_FALSE(IsWindow(parentHwnd));
    EXPECT_FALSE(IsWindow(childHwnd));
    // The child went first (its own members after it); the parent's handler saw its
    // destruction with the parent's state alive; no parent handler ran after that state went.
    const int parentHandler = indexOf(journal, "parent handler");
    const int parentStateGone = indexOf(journal, "parent state gone");
    ASSERT_NE(parentHandler, -1);
    ASSERT_NE(parentStateGone, -1);
    EXPECT_LT(parentHandler, parentStateGone);
    for (size_t i = static_cast<size_t>(parentStateGone); i < journal.size(); ++i)
        EXPECT_NE(journal[i], "parent handler") << "entry " << i;
    EXPECT_EQ(indexOf(journal, "parent onDestroy"), -1);
}

}  // namespace
}  // namespace zivra
