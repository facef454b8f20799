// Runs on the test's main thread, which owns every window it creates.
//
// The firmware and settings pages as real child windows under Wine: their edit fields take
// typing, pasting, Tab and Enter as Windows users expect, clicks reach the callbacks, an equal
// model repaints nothing, and the painted page shows the scene's colours where it put them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "ScreenCapture.h"
#include "ui/FwUpdatePanel.h"
#include "ui/SettingsPanel.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;
using namespace test;

// Top-level popup that hosts the page under test; WS_CLIPCHILDREN keeps its own painting out of
// the page's area and its edit fields.
class Parent : public Window {
  public:
    bool create() {
        return Window::create(L"pages test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                              {0, 0, 900, 700});
    }

  protected:
    // Only the class name differs from a default-constructed WindowClass.
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraTestPagesParent";
        return wc;
    }
};

// Packs a client point into the LPARAM shape that mouse messages take, with x in the low word and
// y in the high word.
LPARAM at(int x, int y) {
    return MAKELPARAM(x, y);
}

// Sends a move, a press and a release to one point, so the handler sees hover, press and release
// as a real click would. All three are sent synchronously, so every callback has already run when
// this returns.
void clickAt(HWND hwnd, int x, int y) {
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at(x, y));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(x, y));
}

// Clicks a layout target at its centre; for example, a rect {40,206,160,242} is clicked at
// (100,224).
void clickTarget(HWND hwnd, const PanelTarget& t) {
    clickAt(hwnd, (t.rect.left + t.rect.right) / 2, (t.rect.top + t.rect.bottom) / 2);
}

// Each character arrives through WM_CHAR as it would after key translation, so the field's own
// character filter and length limit see every character. An lParam of 1 is a repeat count of one.
void typeChars(HWND field, const std::wstring& text) {
    for (wchar_t c : text)
        SendMessageW(field, WM_CHAR, c, 1);
}

// The key-up lParam sets bits 30 and 31 (the key was down and is now released) with a repeat count
// of one, which matches a real release. Tab and Enter reach the field's key handling this way.
void pressKey(HWND field, UINT key) {
    SendMessageW(field, WM_KEYDOWN, key, 1);
    SendMessageW(field, WM_KEYUP, key, 0xC0000001);
}

// Puts text on the clipboard as CF_UNICODETEXT, counting the terminating null in the copied bytes.
// Returns false if the clipboard cannot be opened or the data is not accepted. Once
// SetClipboardData succeeds, the clipboard owns the memory handle.
bool putClipboardText(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner))
        return false;
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    return ok;
}

// Bundles a parent window and a settings page with recorders for reported actions and for each
// address handed to the service opener. create must succeed before the page or its fields are
// used.
struct SettingsScreen {
    Parent parent;
    SettingsPanel panel{L"https://example.invalid/service"};
    std::vector<SettingsAction> actions;
    std::vector<std::wstring> opened;

    bool create() {
        if (!parent.create() || !panel.create(parent.hwnd(), {0, 0, 800, 600}))
            return false;
        panel.setActionCallback([this](SettingsAction a) { actions.push_back(a); });
        panel.setServiceOpener([this](const std::wstring& address) { opened.push_back(address); });
        ShowWindow(panel.hwnd(), SW_SHOW);
        return true;
    }
    // Targets are indexed in layout order. The tests below treat 0 as login, 1 as logout and 2 as
    // close, as the actions those targets report show.
    const PanelTarget& button(int i) const {
        return panel.state().layout().targets[static_cast<std::size_t>(i)];
    }
};

TEST(SettingsPanelWin, FieldsAreEditControlsAtTheirPlaces) {
    SettingsScreen s;
    ASSERT_TRUE(s.create());
    ASSERT_NE(s.panel.accountField(), nullptr);
    const LONG passwordStyle = GetWindowLongW(s.panel.passwordField(), GWL_STYLE);
    EXPECT_TRUE(passwordStyle & ES_PASSWORD);
    EXPECT_FALSE(GetWindowLongW(s.panel.accountField(), GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(GetDlgCtrlID(s.panel.accountField()), SettingsPanel::kAccountId);
    EXPECT_EQ(GetDlgCtrlID(s.panel.passwordField()), SettingsPanel::kPasswordId);
    RECT r{};
    // The field's screen rectangle is mapped into the page's client space so it can be compared
    // directly with the layout's rectangle.
    GetWindowRect(s.panel.passwordField(), &r);
    MapWindowPoints(nullptr, s.panel.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    const PixelRect want = s.panel.state().layout().passwordField;
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.right, want.right);
    EXPECT_EQ(r.bottom, want.bottom);
}

TEST(SettingsPanelWin, CredentialsRoundTripWithinTheFieldRules) {
    SettingsScreen s;
    ASSERT_TRUE(s.create());
    s.panel.setCredentials(L"13800000000", L"123456");
    EXPECT_EQ(s.panel.account(), L"13800000000");
    EXPECT_EQ(s.panel.password(), L"123456");
    // A stored value beyond the rules is cut to them.
    s.panel.setCredentials(std::wstring(40, L'a'), L"12ab3456789012345678");
    // The 40 letters are cut to 32. The password first loses its two letters, which leaves 18
    // digits, and is then cut to its first 16.
    EXPECT_EQ(s.panel.account(), std::wstring(32, L'a'));
    EXPECT_EQ(s.panel.password(), L"1234567890123456");
}

TEST(SettingsPanelWin, PasswordTakesDigitsOnlyTypedOrPastedUpToSixteen) {
    SettingsScreen s;
    ASSERT_TRUE(s.create());
    const HWND field = s.panel.passwordField();
    // The letter, dash and space are dropped, so "1a2-3 " leaves "123".
    typeChars(field, L"1a2-3 ");
    EXPECT_EQ(s.panel.password(), L"123");
    SendMessageW(field, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(s.panel.password(), L"12");

    // Only the digits "987" of the pasted text are inserted, at the caret placed at 2.
    ASSERT_TRUE(putClipboardText(s.parent.hwnd(), L"9x8 7"));
    SendMessageW(field, EM_SETSEL, 2, 2);
    SendMessageW(field, WM_PASTE, 0, 0);
    EXPECT_EQ(s.panel.password(), L"12987");
    SendMessageW(field, WM_CHAR, 0x16, 1);  // Ctrl+V
    EXPECT_EQ(s.panel.password(), L"12987987");

    ASSERT_TRUE(putClipboardText(s.parent.hwnd(), L"1234567890"));
    // At caret 8 only eight more digits fit under the limit of 16, so just "12345678" of the ten
    // pasted digits goes in.
    SendMessageW(field, EM_SETSEL, 8, 8);
    SendMessageW(field, WM_PASTE, 0, 0);
    EXPECT_EQ(s.panel.password(), L"1298798712345678");
    // The field is already full, so one more typed digit is refused.
    typeChars(field, L"9");
    EXPECT_EQ(s.panel.password().size(), 16u);

    // The account field takes any text, up to 32 characters.
    typeChars(s.panel.accountField(), L"user@x");
    EXPECT_EQ(s.panel.account(), L"user@x");
    typeChars(s.panel.accountField(), std::wstring(40, L'9'));
    EXPECT_EQ(s.panel.account().size(), 32u);
}

TEST(SettingsPanelWin, LoginIsEnabledByTypingAndReachedByClickOrEnter) {
    SettingsScreen s;
    ASSERT_TRUE(s.create());
    clickTarget(s.panel.hwnd(), s.button(0));
    EXPECT_TRUE(s.actions.empty()) << "empty account: 登录 disabled";
    pressKey(s.panel.passwordField(), VK_RETURN);
    EXPECT_TRUE(s.actions.empty());

    // One character in the account enables login. After that, a click and an Enter in the password
    // field each report Login.
    typeChars(s.panel.accountField(), L"1");
    EXPECT_TRUE(s.button(0).enabled);
    clickTarget(s.panel.hwnd(), s.button(0));
    pressKey(s.panel.passwordField(), VK_RETURN);
    EXPECT_EQ(s.actions,
              (std::vector<SettingsAction>{SettingsAction::Login, SettingsAction::Login}));

    s.actions.clear();
    // While a login is in progress, the login click, Enter in the account field and the logout
    // click all stay silent. Only close still reports.
    s.panel.setLoginState(LoginState::LoggingIn, 0, 0);
    clickTarget(s.panel.hwnd(), s.button(0));
    pressKey(s.panel.accountField(), VK_RETURN);
    clickTarget(s.panel.hwnd(), s.button(1));
    EXPECT_TRUE(s.actions.empty()) << "no second login while one is out, no logout";
    clickTarget(s.panel.hwnd(), s.button(2));
    EXPECT_EQ(s.actions, (std::vector<SettingsAction>{SettingsAction::Close}));
}

TEST(SettingsPanelWin, TabMovesBetweenTheFieldsAndTheServiceLineOpens) {
    SettingsScreen s;
    ASSERT_TRUE(s.create());
    SetFocus(s.panel.hwnd());
    EXPECT_EQ(GetFocus(), s.panel.accountField()) << "the page hands its focus to the account";
    pressKey(s.panel.accountField(), VK_TAB);
    EXPECT_EQ(GetFocus(), s.panel.passwordField());
    pressKey(s.panel.passwordField(), VK_TAB);
    EXPECT_EQ(GetFocus(), s.panel.accountField());
    EXPECT_EQ(s.panel.account(), L"") << "no tab character typed";

    const PixelRect line = s.panel.state().layout().serviceLine;
    // A click three pixels into the service line hands the opener the address given at
    // construction, and no action is reported.
    clickAt(s.panel.hwnd(), line.left + 3, (line.top + line.bottom) / 2);
    EXPECT_EQ(s.opened, (std::vector<std::wstring>{L"https://example.invalid/service"}));
    EXPECT_TRUE(s.actions.empty());
}

TEST(SettingsPanelWin, OnlyWebAddressesAreHandedToTheShell) {
    Parent parent;
    // The service address here is a file path rather than a web address, so clicking its line
    // passes nothing to the opener.
    SettingsPanel panel{L"C:\\Windows\\notepad.exe"};
    ASSERT_TRUE(parent.create());
    ASSERT_TRUE(panel.create(parent.hwnd(), {0, 0, 800, 600}));
    std::vector<std::wstring> opened;
    panel.setServiceOpener([&](const std::wstring& a) { opened.push_back(a); });
    const PixelRect line = panel.state().layout().serviceLine;
    clickAt(panel.hwnd(), line.left + 3, (line.top + line.bottom) / 2);
    EXPECT_TRUE(opened.empty());
}

// Like SettingsScreen, but records each firmware action together with its integer argument.
struct FirmwareScreen {
    Parent parent;
    FwUpdatePanel panel;
    std::vector<std::pair<FwPanelAction, std::int32_t>> actions;

    bool create() {
        if (!parent.create() || !panel.create(parent.hwnd(), {0, 0, 800, 640}))
            return false;
        panel.setActionCallback(
            [this](FwPanelAction a, std::int32_t v) { actions.emplace_back(a, v); });
        ShowWindow(panel.hwnd(), SW_SHOW);
        return true;
    }
};

// Three rows marked upgrade, current and downgrade, with choosing allowed and no version selected.
FwPanelModel threeVersions() {
    FwPanelModel m;
    m.title = L"Scope · ID 7";
    m.detail = L"USB";
    m.versionText = L"当前版本 v1.2.3";
    m.canChoose = true;
    m.rows = {{1020500, L"1.2.5", 150000, VersionMark::Upgrade},
              {1020300, L"1.2.3", 150000, VersionMark::Current},
              {1020000, L"1.2.0", 140000, VersionMark::Downgrade}};
    m.status = L"选择固件版本后开始升级";
    return m;
}

TEST(FwUpdatePanelWin, AnEqualModelInvalidatesNothing) {
    FirmwareScreen s;
    ASSERT_TRUE(s.create());
    s.panel.setModel(threeVersions());
    // UpdateWindow paints the pending update now, so the update region is empty before the equal
    // model arrives. Any region found afterwards would therefore come from setModel.
    UpdateWindow(s.panel.hwnd());
    const std::uint64_t layouts = s.panel.state().layoutCount();
    s.panel.setModel(threeVersions());
    EXPECT_FALSE(GetUpdateRect(s.panel.hwnd(), nullptr, FALSE));
    EXPECT_EQ(s.panel.state().layoutCount(), layouts);
    FwPanelModel other = threeVersions();
    // Changing only the progress makes the model unequal, so the page must be invalidated.
    other.progress = 5;
    s.panel.setModel(other);
    EXPECT_TRUE(GetUpdateRect(s.panel.hwnd(), nullptr, FALSE));
}

TEST(FwUpdatePanelWin, ClicksReportRowsAndButtons) {
    FirmwareScreen s;
    ASSERT_TRUE(s.create());
    FwPanelModel m = threeVersions();
    s.panel.setModel(m);
    const auto& targets = s.panel.state().layout().targets;
    // The third row reports SelectVersion with its first field, 1020000. The main button that
    // follows stays silent because no version is selected.
    clickTarget(s.panel.hwnd(), targets[2]);
    clickTarget(s.panel.hwnd(), targets[3]);  // main button, nothing selected: disabled
    clickTarget(s.panel.hwnd(), targets[4]);  // 关闭
    const std::vector<std::pair<FwPanelAction, std::int32_t>> want{
        {FwPanelAction::SelectVersion, 1020000}, {FwPanelAction::Close, 0}};
    EXPECT_EQ(s.actions, want);
    EXPECT_FALSE(GetCapture()) << "the press released its capture";
}

TEST(FwUpdatePanelWin, PaintsTheScenesColoursInPlace) {
    FirmwareScreen s;
    ASSERT_TRUE(s.create());
    FwPanelModel m = threeVersions();
    // Selecting the middle row's version makes targets[1] the selected row. Progress 50 fills half
    // the bar, so a point a quarter of the way in shows the fill and a point three quarters in
    // shows the track.
    m.selectedVersion = 1020300;
    m.phase = FwPanelPhase::Busy;
    m.progress = 50;
    s.panel.setModel(m);
    const FwPanelLayout& l = s.panel.state().layout();
    const RECT screen = clientOnScreen(s.panel.hwnd());
    const int w = screen.right - screen.left;
    std::vector<std::uint32_t> px;
    // The captured client area is read row-major, with coordinates relative to its top-left
    // corner.
    auto pixel = [&](int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; };
    // The first frames of a new window can read back black: paint until the background shows.
    ASSERT_TRUE(pumpMessagesUntil(
        [&] {
            // Each try forces a full synchronous repaint before capturing. The loop stops once the
            // corner pixel shows the background colour, or fails after five seconds.
            RedrawWindow(s.panel.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            px = screenPixels(screen);
            return !px.empty() && pixel(4, 4) == 0x0A0D10u;
        },
        5s));
    EXPECT_EQ(pixel(l.headerCard.left + 10, l.headerCard.bottom - 4), 0x14181Du) << "card";
    EXPECT_EQ(pixel(l.headerCard.left + 10, l.headerCard.top), 0x262D34u) << "card border";
    const PixelRect selected = l.targets[1].rect;
    EXPECT_EQ(pixel(selected.left + 6, selected.bottom - 2), 0x21272Eu) << "selected row";
    const PixelRect bar = l.progressBar;
    const int y = (bar.top + bar.bottom) / 2;
    EXPECT_EQ(pixel(bar.left + bar.width() / 4, y), 0xFF8C1Au) << "progress filled";
    EXPECT_EQ(pixel(bar.left + bar.width() * 3 / 4, y), 0x262D34u) << "progress track";
}

TEST(FwUpdatePanelWin, WheelScrollsALongList) {
    FirmwareScreen s;
    ASSERT_TRUE(s.create());
    FwPanelModel m = threeVersions();
    // Replaces the rows with 10000 rows whose first fields descend, far more than can be shown at
    // once.
    m.rows.clear();
    for (int i = 0; i < 10000; ++i)
        m.rows.push_back({3000000 - i, L"v" + std::to_wstring(i), 1024, VersionMark::None});
    s.panel.setModel(m);
    POINT p{100, 200};
    // WM_MOUSEWHEEL carries screen coordinates, so the client point is converted first.
    ClientToScreen(s.panel.hwnd(), &p);
    // -240 is two notches of 120 downward, which moves the first shown row from 0 to 6.
    SendMessageW(s.panel.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -240), MAKELPARAM(p.x, p.y));
    EXPECT_EQ(s.panel.state().layout().firstRow, 6);
    // A scroll far past the end is clamped, so the last row sits at the bottom: the first row
    // becomes 10000 minus the rows shown.
    s.panel.scrollByWheel(-120 * 5000);
    EXPECT_EQ(s.panel.state().layout().firstRow, 10000 - s.panel.state().layout().shownRows);
}

}  // namespace
}  // namespace zivra
