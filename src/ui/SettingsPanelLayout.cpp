// Runs on the user-interface thread only.
#include "ui/SettingsPanelLayout.h"

#include "ui/Dpi.h"

namespace zivra {
namespace {

namespace pc = panel_colors;

}  // namespace

// Layout is computed in 96-DPI units and each rectangle is scaled to the real DPI at the end;
// height plays no part.
SettingsPanelLayout SettingsPanelLayout::compute(int width, int height, unsigned dpi,
                                                 const SettingsShown& shown, bool accountEmpty) {
    (void)height;
    SettingsPanelLayout l;
    // A zero DPI becomes 96, so the mulDiv below never divides by zero and scaling stays one to
    // one.
    l.dpi = dpi ? dpi : 96;
    // w is the content width in DIP: the client width at 96 DPI less a 24 DIP margin on each side.
    // For example, width 600 at DPI 144 gives 400 - 48 = 352.
    const int w = mulDiv(width, 96, static_cast<int>(l.dpi)) - 48;
    // At 160 or less the layout stays invalid with no targets, so buildScene draws only the
    // background and the pointer has no buttons to hit.
    if (w <= 160)
        return l;
    l.valid = true;
    auto rect = [&](int left, int top, int right, int bottom) {
        return PixelRect{scaleForDpi(left, l.dpi), scaleForDpi(top, l.dpi),
                         scaleForDpi(right, l.dpi), scaleForDpi(bottom, l.dpi)};
    };
    const int inLeft = 40;
    // inRight sits 16 DIP inside the card's right edge (24 + w), as inLeft sits 16 inside its left
    // edge at 24.
    const int inRight = 24 + w - 16;
    l.title = rect(24, 24, 24 + w, 50);
    l.card = rect(24, 66, 24 + w, 66 + 296);
    l.accountLabel = rect(inLeft, 82, inRight, 100);
    l.accountField = rect(inLeft, 100, inRight, 130);
    l.passwordLabel = rect(inLeft, 142, inRight, 160);
    l.passwordField = rect(inLeft, 160, inRight, 190);
    l.statusLine = rect(inLeft, 294, inRight, 314);
    l.serviceLine = rect(inLeft, 326, inRight, 346);
    // Login is disabled while a login is running or the account field is empty.
    const bool loginEnabled = shown.state != LoginState::LoggingIn && !accountEmpty;
    l.targets.push_back({rect(inLeft, 206, inLeft + 120, 242),
                         static_cast<std::int32_t>(SettingsAction::Login), 0, loginEnabled});
    l.targets.push_back({rect(inLeft + 128, 206, inLeft + 248, 242),
                         static_cast<std::int32_t>(SettingsAction::Logout), 0,
                         shown.state == LoginState::LoggedIn});
    // Close is aligned to the right inner edge and is always enabled. The push order Login,
    // Logout, Close must match the labels array in buildScene and the pressed and hovered indices.
    l.targets.push_back({rect(inRight - 100, 206, inRight, 242),
                         static_cast<std::int32_t>(SettingsAction::Close), 0, true});
    return l;
}

void SettingsPanelLayout::buildScene(const SettingsShown& shown, const std::wstring& serviceAddress,
                                     int pressed, int hovered, PanelScene& out) const {
    out.background = pc::kBackground;
    out.items.clear();
    if (!valid)
        return;
    out.text(title, L"设置", PanelFont::title14, pc::kText);
    out.box(card, pc::kCard, pc::kBorder, scaleForDpi(6, dpi));
    out.text(accountLabel, L"账号", PanelFont::small11, pc::kDim);
    out.text(passwordLabel, L"密码", PanelFont::small11, pc::kDim);
    // The labels are in target order; only the Login label changes, to "登录中…" while logging in.
    const wchar_t* labels[] = {shown.state == LoginState::LoggingIn ? L"登录中…" : L"登录",
                               L"退出登录", L"关闭"};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const PanelTarget& t = targets[i];
        const int index = static_cast<int>(i);
        std::uint32_t fill = pc::kCard;
        // A disabled button never gets the pressed or hover fill, even when the pointer's index
        // names it.
        if (t.enabled && index == pressed)
            fill = pc::kPressed;
        else if (t.enabled && index == hovered)
            fill = pc::kHover;
        out.box(t.rect, fill, pc::kBorder, scaleForDpi(4, dpi));
        out.text(t.rect, labels[i], PanelFont::body13, t.enabled ? pc::kText : pc::kDim,
                 PanelAlign::centre);
    }
    out.text(statusLine, loginStatusText(shown.state, shown.deviceCount, shown.retrySeconds),
             PanelFont::body13, loginStatusColor(shown.state));
    // This is the same rectangle that SettingsPanelState tests for the hand cursor and for opening
    // the service.
    out.text(serviceLine, L"服务网址 " + serviceAddress, PanelFont::body13, pc::kAccent);
}

}  // namespace zivra
