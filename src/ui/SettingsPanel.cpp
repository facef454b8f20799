// Runs on the user-interface thread only.
#include "ui/SettingsPanel.h"

#include <shellapi.h>

#include <vector>

namespace zivra {
namespace {

// These equal panel_colors kText and kBackground, given as COLORREF because the edit controls are
// coloured through GDI.
constexpr COLORREF kFieldText = RGB(200, 205, 210);  // #C8CDD2
constexpr COLORREF kFieldBack = RGB(10, 13, 16);     // #0A0D10

// A null handle or a zero length gives an empty string. The buffer holds n characters plus the
// terminator, and the count actually read is used, so a failed read also comes back empty.
std::wstring windowText(HWND hwnd) {
    if (!hwnd)
        return {};
    const int n = GetWindowTextLengthW(hwnd);
    if (n <= 0)
        return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(n) + 1);
    const int got = GetWindowTextW(hwnd, buffer.data(), n + 1);
    return std::wstring(buffer.data(), static_cast<std::size_t>(got > 0 ? got : 0));
}

// Keeps ASCII 0 to 9 only: "12a-34" becomes "1234", and other digit forms are dropped.
std::wstring digitsOf(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9')
            out.push_back(c);
    }
    return out;
}

bool isWebAddress(const std::wstring& address) {
    return address.rfind(L"https://", 0) == 0 || address.rfind(L"http://", 0) == 0;
}

}  // namespace

SettingsPanel::SettingsPanel(std::wstring serviceAddress) : state_(std::move(serviceAddress)) {}

bool SettingsPanel::create(HWND parent, const RECT& rect, int id) {
    // Without WS_VISIBLE the page starts hidden. The control id travels in the HMENU argument, as
    // Win32 child windows expect.
    return Window::create(L"SettingsPanel", WS_CHILD | WS_CLIPCHILDREN, rect, parent, 0,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
}

Window::WindowClass SettingsPanel::windowClass() const {
    WindowClass wc;
    wc.name = L"SettingsPanel";
    return wc;
}

bool SettingsPanel::onCreate(const CREATESTRUCTW&) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    const RECT none{0, 0, 0, 0};
    // Both fields start with an empty rectangle; placeFields sizes and shows them from the layout.
    // If either creation fails, the page's creation fails.
    if (!account_.create(L"EDIT", L"", style, none, hwnd(), kAccountId, WS_EX_NOPARENTNOTIFY) ||
        !password_.create(L"EDIT", L"", style | ES_PASSWORD | ES_NUMBER, none, hwnd(), kPasswordId,
                          WS_EX_NOPARENTNOTIFY))
        return false;
    // The stock GUI font, applied without a redraw because the fields are not placed yet.
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(account_.hwnd(), WM_SETFONT, font, FALSE);
    SendMessageW(password_.hwnd(), WM_SETFONT, font, FALSE);
    // EM_LIMITTEXT caps typing only; setCredentials and pasteDigits cut text set in code
    // themselves.
    SendMessageW(account_.hwnd(), EM_LIMITTEXT, kAccountLimit, 0);
    SendMessageW(password_.hwnd(), EM_LIMITTEXT, kPasswordLimit, 0);
    return true;
}

void SettingsPanel::setCredentials(const std::wstring& account, const std::wstring& password) {
    // Stored values are not trusted to fit the fields' rules.
    SetWindowTextW(account_.hwnd(), account.substr(0, kAccountLimit).c_str());
    // Filtered before it is cut: "a1b2" becomes "12", then it is shortened to the limit.
    SetWindowTextW(password_.hwnd(), digitsOf(password).substr(0, kPasswordLimit).c_str());
    // Called directly so the empty-account state follows the new text without waiting for a
    // notification.
    accountChanged();
    // setCredentials may run before the window exists, so the repaint is skipped then.
    if (hwnd())
        invalidate();
}

std::wstring SettingsPanel::account() const {
    return windowText(account_.hwnd());
}

std::wstring SettingsPanel::password() const {
    return windowText(password_.hwnd());
}

void SettingsPanel::setLoginState(LoginState state, int deviceCount, int retrySeconds) {
    // A false return means nothing changed; the fields are then neither moved nor repainted.
    if (!state_.setLoginState(state, deviceCount, retrySeconds))
        return;
    placeFields();
    if (hwnd())
        invalidate();
}

void SettingsPanel::accountChanged() {
    // Repaints only when the empty or non-empty state of the account really changed.
    if (state_.setAccountEmpty(GetWindowTextLengthW(account_.hwnd()) <= 0) && hwnd())
        invalidate();
}

void SettingsPanel::resizeToClient() {
    RECT client{};
    GetClientRect(hwnd(), &client);
    // The new layout comes from the state first; the edit fields then follow it.
    state_.resize(client.right, client.bottom, dpi());
    placeFields();
    invalidate();
}

void SettingsPanel::placeFields() {
    const SettingsPanelLayout& l = state_.layout();
    const auto place = [&](const Field& field, const PixelRect& r) {
        // A field that was never created is skipped. Otherwise it is hidden while the layout is
        // invalid or its rectangle is empty, and moved, sized and shown or hidden in one call.
        if (!field.hwnd())
            return;
        const bool shown = l.valid && !r.isEmpty();
        SetWindowPos(field.hwnd(), nullptr, r.left, r.top, r.width(), r.height(),
                     SWP_NOZORDER | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    };
    place(account_, l.accountField);
    place(password_, l.passwordField);
}

void SettingsPanel::onSize(UINT, int, int) {
    resizeToClient();
}

void SettingsPanel::onDpiChangedAfterParent(UINT) {
    resizeToClient();
}

void SettingsPanel::onPaint(HDC dc, const PAINTSTRUCT&) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    // The scene is rebuilt from the state on every paint, reusing the member's storage.
    state_.buildScene(scene_);
    painter_.paint(dc, client.right, client.bottom, dpi(), scene_);
}

void SettingsPanel::apply(const PanelPointer::Effect& e) {
    // Capture, then release, then repaint, as the pointer effect asks.
    if (e.capture)
        captureMouse();
    if (e.release)
        releaseMouse();
    if (e.repaint)
        invalidate();
}

bool SettingsPanel::onMouseDown(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    apply(state_.mouseDown(e.x, e.y).pointer);
    return true;
}

bool SettingsPanel::onMouseUp(const MouseEvent& e) {
    if (e.button != MouseButton::left)
        return false;
    const SettingsPanelState::Effect effect = state_.mouseUp(e.x, e.y);
    // The service is opened before the pointer effect is carried out and before any action is
    // reported.
    if (effect.openService)
        openService();
    apply(effect.pointer);
    if (effect.action)
        report(*effect.action);
    return true;
}

bool SettingsPanel::onMouseMove(const MouseEvent& e) {
    // Asked on every move so the page gets a leave message when the pointer goes.
    trackMouseLeave();
    apply(state_.mouseMove(e.x, e.y).pointer);
    return true;
}

void SettingsPanel::onMouseLeave() {
    apply(state_.mouseLeave().pointer);
}

void SettingsPanel::onCaptureChanged(HWND newOwner) {
    // Only when another window took the capture and a layout exists. The effect of the forced
    // release, with any action or service request in it, is dropped.
    if (newOwner != hwnd() && state_.layout().valid) {
        // The press ends where another window took the mouse; nothing is reported.
        state_.mouseUp(-1, -1);
        invalidate();
    }
}

bool SettingsPanel::onSetCursor(UINT hitTest, const MouseEvent& e) {
    // Outside the client area, or where the state wants no hand, returning false leaves the cursor
    // to the default handling.
    if (hitTest != HTCLIENT || !state_.handCursorAt(e.x, e.y))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return true;
}

void SettingsPanel::report(Action action) {
    if (!callback_)
        return;
    // A copy: the owner may install another callback from inside this one.
    const ActionCallback callback = callback_;
    callback(action);
}

void SettingsPanel::openService() {
    const std::wstring& address = state_.serviceAddress();
    // Only a web address is handed to the shell: "open" on anything else could start a program.
    if (!isWebAddress(address))
        return;
    // An installed opener takes the address instead of the shell.
    if (opener_) {
        opener_(address);
        return;
    }
    ShellExecuteW(hwnd(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SettingsPanel::focusNext(const Field& from, bool) {
    // Two fields: forwards and backwards both reach the other one.
    SetFocus(&from == &account_ ? password_.hwnd() : account_.hwnd());
}

LRESULT SettingsPanel::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            // Only the account field's edits are followed; every WM_COMMAND returns 0 without
            // reaching the base class.
            if (LOWORD(wParam) == kAccountId && HIWORD(wParam) == EN_CHANGE)
                accountChanged();
            return 0;
        case WM_CTLCOLOREDIT: {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, kFieldText);
            SetBkColor(dc, kFieldBack);
            // The DC brush takes the field colour and the stock DC_BRUSH is returned, so no brush
            // has to be created or freed.
            SetDCBrushColor(dc, kFieldBack);
            return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
        }
        case WM_SETFOCUS:
            // The page itself has nothing to type into: the focus goes on to the account field.
            if (account_.hwnd())
                SetFocus(account_.hwnd());
            return 0;
        default:
            return Window::onMessage(msg, wParam, lParam);
    }
}

// ---- the edit fields ----------------------------------------------------------------------------

bool SettingsPanel::Field::onKeyDown(const KeyEvent& e) {
    switch (e.code) {
        case VK_TAB:
            // The high bit of GetKeyState means Shift was down when this key message arrived.
            owner_.focusNext(*this, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
            return true;
        // Index 0 of the layout's targets stands for the login button here; an empty list leaves
        // Enter doing nothing.
        case VK_RETURN:
            // Enter logs in, as the "登录" button would: only while it is enabled.
            if (!owner_.state_.layout().targets.empty() &&
                owner_.state_.layout().targets[0].enabled)
                owner_.report(Action::Login);
            // Enter is consumed either way, so the edit control never handles it.
            return true;
        default:
            return false;
    }
}

bool SettingsPanel::Field::onChar(const KeyEvent& e) {
    // Tab and Enter were handled as keys; their characters would only beep.
    if (e.code == L'\t' || e.code == L'\r' || e.code == L'\n')
        return true;
    // The account field leaves every other character to the edit control.
    if (!digitsOnly_)
        return false;
    // 0x16 is the character that Ctrl+V produces; the paste goes through the digit filter instead
    // of the control's own paste.
    if (e.code == 0x16) {  // Ctrl+V
        pasteDigits();
        return true;
    }
    // Other control characters (Backspace, Ctrl+C, Ctrl+X, Ctrl+A) keep their meaning.
    return e.code >= 0x20 && (e.code < L'0' || e.code > L'9');
}

LRESULT SettingsPanel::Field::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A paste from the context menu or another sender is filtered the same way as Ctrl+V.
    if (msg == WM_PASTE && digitsOnly_) {
        pasteDigits();
        return 0;
    }
    return SubclassedControl::onMessage(msg, wParam, lParam);
}

void SettingsPanel::Field::pasteDigits() {
    std::wstring text;
    // If the clipboard cannot be opened or holds no Unicode text, the paste is empty and nothing
    // changes.
    if (OpenClipboard(hwnd())) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
                text = p;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    std::wstring digits = digitsOf(text);
    DWORD start = 0, end = 0;
    SendMessageW(hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    // The selected text will be replaced, so only the rest counts. With 6 characters, 2 of them
    // selected, and a limit of 8, there is room for 4, and a 10-digit paste keeps its first 4.
    const int kept = GetWindowTextLengthW(hwnd()) - static_cast<int>(end - start);
    const int room = kPasswordLimit - kept;
    digits.resize(static_cast<std::size_t>(
        room > 0 ? std::min<int>(room, static_cast<int>(digits.size())) : 0));
    // With no digits or no room, the field and its selection stay as they were. TRUE makes the
    // replacement undoable.
    if (!digits.empty())
        SendMessageW(hwnd(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
}

}  // namespace zivra
