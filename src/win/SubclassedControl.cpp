// Runs on the user-interface thread only.
#include "win/SubclassedControl.h"

#include <commctrl.h>

namespace zivra {

SubclassedControl::~SubclassedControl() {
    HWND control = m_hwnd;
    const bool owned = m_owned;
    // Detach first: the derived part of this object is gone.
    detach();
    if (control && owned)
        DestroyWindow(control);
}

bool SubclassedControl::create(const wchar_t* className, const std::wstring& text, DWORD style,
                               const RECT& rect, HWND parent, int id, DWORD exStyle) {
    if (m_hwnd)
        return false;
    HWND control = CreateWindowExW(exStyle, className, text.c_str(), style, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (!control)
        return false;
    if (!attach(control)) {
        DestroyWindow(control);
        return false;
    }
    m_owned = true;
    return true;
}

bool SubclassedControl::attach(HWND control) {
    if (m_hwnd || !IsWindow(control))
        return false;
    // The object's address as the subclass id lets several objects watch one control.
    if (!SetWindowSubclass(control, &SubclassedControl::subclassProc,
                           reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_hwnd = control;
    m_owned = false;
    return true;
}

void SubclassedControl::detach() {
    if (!m_hwnd)
        return;
    RemoveWindowSubclass(m_hwnd, &SubclassedControl::subclassProc,
                         reinterpret_cast<UINT_PTR>(this));
    m_hwnd = nullptr;
    m_owned = false;
}

LRESULT SubclassedControl::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return defaultProc(msg, wParam, lParam);
}

LRESULT SubclassedControl::defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefSubclassProc(m_hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK SubclassedControl::subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                                 UINT_PTR, DWORD_PTR refData) noexcept {
    // noexcept: an exception must not unwind through the system's frames; it ends the process.
    auto* self = reinterpret_cast<SubclassedControl*>(refData);
    if (msg == WM_NCDESTROY) {
        // The control is going away before this object: forget it.
        self->detach();
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_KEYDOWN:
            if (self->onKeyDown(keyEventFrom(wParam, lParam)))
                return 0;
            break;
        case WM_CHAR:
            if (self->onChar(keyEventFrom(wParam, lParam)))
                return 0;
            break;
        default:
            break;
    }
    return self->onMessage(msg, wParam, lParam);
}

}  // namespace zivra
