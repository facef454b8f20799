#pragma once
// Runs on the user-interface thread only.
//
// The way into a system control (an edit field, a button) whose window procedure belongs to
// the system: the control keeps its own procedure and this object sees each of its messages
// first (comctl32 window subclassing). Key handlers and onMessage decide per message whether
// the control's own procedure still runs.
//
// Destruction follows the rule in Window.h: a control this object created is destroyed with
// it; one it merely attached to is only detached, and lives on. When the control goes first
// (its parent destroyed), the object is left without a window.

#include <windows.h>

#include <string>

#include "win/InputEvent.h"

namespace zivra {

class SubclassedControl {
  public:
    // Detaches, and destroys the control when this object created it.
    virtual ~SubclassedControl();
    SubclassedControl() = default;
    SubclassedControl(const SubclassedControl&) = delete;
    SubclassedControl& operator=(const SubclassedControl&) = delete;

    // The control, or null (none attached, or it was destroyed).
    HWND hwnd() const { return m_hwnd; }

    // Creates a child control of a system class (L"EDIT", L"BUTTON", ...) and attaches to it;
    // the control belongs to this object. False when this object already has a control or
    // creation failed.
    bool create(const wchar_t* className, const std::wstring& text, DWORD style, const RECT& rect,
                HWND parent, int id, DWORD exStyle = 0);
    // Starts seeing the messages of a control created elsewhere, which stays its creator's.
    bool attach(HWND control);
    // Stops seeing its messages and forgets the control without destroying it.
    void detach();

  protected:
    // WM_KEYDOWN and WM_CHAR: true swallows the message, false hands it on to onMessage (and so
    // to the control). The defaults return false.
    virtual bool onKeyDown(const KeyEvent&) { return false; }
    virtual bool onChar(const KeyEvent&) { return false; }
    // Every other message, and those the key handlers declined; the default is the control's
    // own procedure.
    virtual LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam);

  private:
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR refData) noexcept;

    HWND m_hwnd = nullptr;
    bool m_owned = false;
};

}  // namespace zivra
