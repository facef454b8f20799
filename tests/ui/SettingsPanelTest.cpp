// Runs on the test's main thread.
#include <gtest/gtest.h>

#include "ui/LoginState.h"
#include "ui/SettingsPanelState.h"

namespace zivra {
namespace {

namespace pc = panel_colors;

// Returns the first text item whose string equals text exactly, or null if there is none, so
// labels are found by content rather than by position.
const PanelItem* findText(const PanelScene& scene, const std::wstring& text) {
    for (const PanelItem& item : scene.items) {
        if (item.kind == PanelItem::Kind::text && item.text == text)
            return &item;
    }
    return nullptr;
}

// One login state with its device count and retry seconds, plus the status text, colour and
// top-bar display number expected for it.
struct StateCase {
    LoginState state;
    int count;
    int retry;
    const wchar_t* text;
    std::uint32_t color;
    int topBar;
};

TEST(LoginState, TextsColoursAndTopBarDisplay) {
    // TooFrequent with a retry of 0 still reads as one second, while 42 is shown as given.
    // LoggedIn shows the device count even when it is zero.
    const StateCase cases[] = {
        {LoginState::NotLoggedIn, 0, 0, L"未登录", pc::kDim, 0},
        {LoginState::LoggingIn, 0, 0, L"登录中…", pc::kDim, 1},
        {LoginState::LoggedIn, 3, 0, L"已登录（云上 3 台设备）", pc::kGood, 2},
        {LoginState::LoggedIn, 0, 0, L"已登录（云上 0 台设备）", pc::kGood, 2},
        {LoginState::WrongCredentials, 0, 0, L"账号或密码错误", pc::kError, 3},
        {LoginState::TooFrequent, 0, 0, L"操作太频繁，请 1 秒后重试", pc::kError, 3},
        {LoginState::TooFrequent, 0, 42, L"操作太频繁，请 42 秒后重试", pc::kError, 3},
        {LoginState::ServerNotFound, 0, 0, L"找不到服务器", pc::kError, 3},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const StateCase& c = cases[i];
        EXPECT_EQ(loginStatusText(c.state, c.count, c.retry), c.text) << "case " << i;
        EXPECT_EQ(loginStatusColor(c.state), c.color) << "case " << i;
        EXPECT_EQ(topBarLoginDisplay(c.state), c.topBar) << "case " << i;
    }
}

TEST(SettingsPanelLayout, FieldsButtonsAndLinesBetweenTheCardsInnerEdges) {
    // Uses the default shown state and an account that is not empty.
    const SettingsPanelLayout l = SettingsPanelLayout::compute(800, 600, 96, {}, false);
    ASSERT_TRUE(l.valid);
    // W = 752; the inner edges are 40 and 760.
    EXPECT_EQ(l.title, (PixelRect{24, 24, 776, 50}));
    EXPECT_EQ(l.card, (PixelRect{24, 66, 776, 362}));
    EXPECT_EQ(l.accountField, (PixelRect{40, 100, 760, 130}));
    EXPECT_EQ(l.passwordField, (PixelRect{40, 160, 760, 190}));
    EXPECT_EQ(l.targets[0].rect, (PixelRect{40, 206, 160, 242}));
    EXPECT_EQ(l.targets[1].rect, (PixelRect{168, 206, 288, 242}));
    EXPECT_EQ(l.targets[2].rect, (PixelRect{660, 206, 760, 242}));
    EXPECT_EQ(l.statusLine, (PixelRect{40, 294, 760, 314}));
    EXPECT_EQ(l.serviceLine, (PixelRect{40, 326, 760, 346}));

    // At 144 DPI every offset scales by 1.5: 40, 100 and 130 become 60, 150 and 195, and the right
    // edge is 1200 - 60 = 1140.
    const SettingsPanelLayout big = SettingsPanelLayout::compute(1200, 900, 144, {}, false);
    EXPECT_EQ(big.accountField, (PixelRect{60, 150, 1140, 195}));
    // A width of 208 pixels is too narrow, so the layout is reported as invalid.
    EXPECT_FALSE(SettingsPanelLayout::compute(208, 600, 96, {}, false).valid);
}

// One login state and account emptiness, with the expected enabling of login and logout and the
// label the login button shows.
struct EnableCase {
    LoginState state;
    bool accountEmpty;
    bool login, logout;
    const wchar_t* loginLabel;
};

TEST(SettingsPanelLayout, ButtonEnablingFollowsStateAndAccountText) {
    // Login needs a non-empty account and no login in progress, logout needs LoggedIn, and close
    // is enabled in every case.
    const EnableCase cases[] = {
        {LoginState::NotLoggedIn, true, false, false, L"登录"},
        {LoginState::NotLoggedIn, false, true, false, L"登录"},
        {LoginState::LoggingIn, false, false, false, L"登录中…"},
        {LoginState::LoggedIn, false, true, true, L"登录"},
        {LoginState::WrongCredentials, false, true, false, L"登录"},
        {LoginState::TooFrequent, false, true, false, L"登录"},
        {LoginState::ServerNotFound, true, false, false, L"登录"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const EnableCase& c = cases[i];
        const SettingsShown shown{c.state, 1, 0};
        const SettingsPanelLayout l =
            SettingsPanelLayout::compute(800, 600, 96, shown, c.accountEmpty);
        EXPECT_EQ(l.targets[0].enabled, c.login) << "case " << i;
        EXPECT_EQ(l.targets[1].enabled, c.logout) << "case " << i;
        EXPECT_TRUE(l.targets[2].enabled) << "case " << i;
        PanelScene scene;
        l.buildScene(shown, L"https://example.invalid/", -1, -1, scene);
        ASSERT_NE(findText(scene, c.loginLabel), nullptr) << "case " << i;
        // The label's colour follows its button: the text colour when enabled, dim when not.
        EXPECT_EQ(findText(scene, c.loginLabel)->color, c.login ? pc::kText : pc::kDim)
            << "case " << i;
    }
}

TEST(SettingsPanelState, TypingIntoTheAccountFieldEnablesLogin) {
    SettingsPanelState panel(L"https://example.invalid/");
    panel.resize(800, 600, 96);
    EXPECT_FALSE(panel.layout().targets[0].enabled);
    const PixelRect login = panel.layout().targets[0].rect;
    // With an empty account the login button is disabled, so a full press and release on it yields
    // no action.
    panel.mouseDown(login.left + 1, login.top + 1);
    EXPECT_FALSE(panel.mouseUp(login.left + 1, login.top + 1).action);

    // The setters report whether anything changed: the first call returns true and an identical
    // second call returns false.
    EXPECT_TRUE(panel.setAccountEmpty(false));
    EXPECT_FALSE(panel.setAccountEmpty(false));
    panel.mouseDown(login.left + 1, login.top + 1);
    EXPECT_EQ(panel.mouseUp(login.left + 1, login.top + 1).action, SettingsAction::Login);

    EXPECT_TRUE(panel.setLoginState(LoginState::LoggingIn, 0, 0));
    EXPECT_FALSE(panel.setLoginState(LoginState::LoggingIn, 0, 0));
    panel.mouseDown(login.left + 1, login.top + 1);
    EXPECT_FALSE(panel.mouseUp(login.left + 1, login.top + 1).action) << "no second login";
}

TEST(SettingsPanelState, ServiceLineOpensOnReleaseAndShowsTheHand) {
    SettingsPanelState panel(L"https://example.invalid/");
    panel.resize(800, 600, 96);
    const PixelRect line = panel.layout().serviceLine;
    // The hand cursor shows inside the service line but not one pixel above it.
    EXPECT_TRUE(panel.handCursorAt(line.left + 1, line.top + 1));
    EXPECT_FALSE(panel.handCursorAt(line.left + 1, line.top - 1));
    panel.mouseDown(line.left + 1, line.top + 1);
    const SettingsPanelState::Effect e = panel.mouseUp(line.left + 1, line.top + 1);
    EXPECT_TRUE(e.openService);
    EXPECT_FALSE(e.action);
    PanelScene scene;
    panel.buildScene(scene);
    ASSERT_NE(findText(scene, L"服务网址 https://example.invalid/"), nullptr);
    EXPECT_EQ(findText(scene, L"服务网址 https://example.invalid/")->color, pc::kAccent);
}

TEST(SettingsPanelState, CloseAndLogoutReportTheirActions) {
    SettingsPanelState panel;
    panel.resize(800, 600, 96);
    // LoggedIn with two devices enables logout and puts the count into the status text.
    panel.setLoginState(LoginState::LoggedIn, 2, 0);
    for (const auto& [index, action] :
         {std::pair{1, SettingsAction::Logout}, std::pair{2, SettingsAction::Close}}) {
        const PixelRect r = panel.layout().targets[static_cast<std::size_t>(index)].rect;
        // Pressing an enabled button requests mouse capture, and releasing on the same button
        // reports its action.
        EXPECT_TRUE(panel.mouseDown(r.left + 2, r.top + 2).pointer.capture);
        EXPECT_EQ(panel.mouseUp(r.left + 2, r.top + 2).action, action) << index;
    }
    PanelScene scene;
    panel.buildScene(scene);
    EXPECT_NE(findText(scene, L"已登录（云上 2 台设备）"), nullptr);
}

}  // namespace
}  // namespace zivra
