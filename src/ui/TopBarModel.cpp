// Runs on the user-interface thread only.
#include "ui/TopBarModel.h"

#include <cmath>
#include <numbers>

#include "app/AppVersion.h"

namespace zivra {
namespace {

// All bar geometry is in DIP.
constexpr float kButtonWidth = 32.0f;
constexpr float kButtonTop = 10.0f;
constexpr float kButtonBottom = 38.0f;
constexpr float kButtonPitch = 36.0f;
constexpr float kRightMargin = 12.0f;

}  // namespace

const std::array<TextStyle, 2>& TopBarModel::textFormats() {
    static const std::array<TextStyle, 2> formats = {
        TextStyle{L"Microsoft YaHei UI", 13.0f, TextAlign::leading, ParagraphAlign::centre,
                       false},
        TextStyle{L"Microsoft YaHei UI", 13.0f, TextAlign::trailing, ParagraphAlign::centre,
                       false},
    };
    return formats;
}

bool TopBarModel::setLoginDisplay(int state, int deviceCount) {
    if (state == loginDisplay_ && deviceCount == deviceCount_)
        return false;
    loginDisplay_ = state;
    deviceCount_ = deviceCount;
    return true;
}

bool TopBarModel::setDeviceState(bool ready, bool running) {
    if (ready == deviceReady_ && running == running_)
        return false;
    deviceReady_ = ready;
    running_ = running;
    return true;
}

RectF TopBarModel::buttonRect(int k, float w) {
    // Buttons are right-aligned, with button k's right edge (kButtonCount - k) pitches left of w -
    // 12. For example, at w = 400, button 5 spans 356..388 and button 1 ends at 388 - 144 = 244,
    // spanning 212..244.
    const float end = (w - kRightMargin) - static_cast<float>(kButtonCount - k) * kButtonPitch;
    return {end - kButtonWidth, kButtonTop, end, kButtonBottom};
}

int TopBarModel::buttonAt(PointF p, float w) {
    // Indices run 1..5 so that 0 can mean "no button".
    for (int k = 1; k <= kButtonCount; ++k) {
        const RectF r = buttonRect(k, w);
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return k;
    }
    return 0;
}

bool TopBarModel::buttonEnabled(int k) const {
    // k is 1-based and Action is 0-based, hence k - 1.
    switch (static_cast<Action>(k - 1)) {
        case Action::Settings:
        case Action::Screenshot:
            return true;
        case Action::Run:
        case Action::Stop:
        case Action::Firmware:
            // Run, Stop and Firmware need a ready device; Settings and Screenshot work without
            // one.
            return deviceReady_;
    }
    // A k outside 1..5 matches no case and is disabled.
    return false;
}

std::uint32_t TopBarModel::iconColor(int k) const {
    switch (static_cast<Action>(k - 1)) {
        case Action::Settings:
            return kDim;
        case Action::Screenshot:
            return kBright;
        case Action::Run:
            // Run is green only while running; Stop is bright only while ready and stopped.
            return deviceReady_ && running_ ? kGood : kDim;
        case Action::Stop:
            return deviceReady_ && !running_ ? kBright : kDim;
        case Action::Firmware:
            return deviceReady_ ? kBright : kDim;
    }
    return kDim;
}

bool TopBarModel::mouseDown(PointF p, float w) {
    // pressed_ becomes 0 when the press is not on a button. A press on empty bar space therefore
    // cannot later complete a click.
    pressed_ = buttonAt(p, w);
    return true;
}

bool TopBarModel::mouseUp(PointF p, float w, std::optional<Action>& action) {
    action.reset();
    const int under = buttonAt(p, w);
    // A click needs the press and release on the same enabled button; releasing elsewhere cancels
    // it.
    if (under != 0 && under == pressed_ && buttonEnabled(under))
        action = static_cast<Action>(under - 1);
    // The press is cleared whether or not an action was reported.
    pressed_ = 0;
    return true;
}

bool TopBarModel::mouseMove(PointF p, float w) {
    const int under = buttonAt(p, w);
    // No repaint is asked for while the pointer stays over the same button, or stays over no
    // button.
    if (under == hovered_)
        return false;
    hovered_ = under;
    return true;
}

bool TopBarModel::mouseLeave() {
    hovered_ = 0;
    return true;
}

std::wstring TopBarModel::titleText() {
    return appTitle();
}

std::wstring TopBarModel::loginText() const {
    switch (loginDisplay_) {
        case kNotLoggedIn:
        case kLoginFailed:
            return L"未登录";
        case kLoggingIn:
            return L"正在登录…";
        case kLoggedIn:
            // For example, 3 devices gives "已登录 · 3 台设备".
            return L"已登录 · " + std::to_wstring(deviceCount_) + L" 台设备";
        default:
            // Any other state gives empty text, and buildScene then draws no login text.
            return {};
    }
}

std::uint32_t TopBarModel::loginColor() const {
    if (loginDisplay_ == kLoggedIn)
        return kGood;
    if (loginDisplay_ == kLoginFailed)
        return kBad;
    return kDim;
}

void TopBarModel::buildScene(float w, float h, DrawList& out) const {
    out.clear();
    out.fillRect({0.0f, 0.0f, w, h}, kBackground);
    // The stroke is inset by half a pixel so that its 1-wide line falls inside the bar.
    out.strokeRect({0.5f, 0.5f, w - 0.5f, h - 0.5f}, kLine, 1.0f);

    const float mid = h / 2.0f;
    out.fillRoundRect({12.0f, mid - 6.0f, 24.0f, mid + 6.0f}, 2.0f, kAccent);

    // The title takes the left 42% of the width. The login text runs from there to w - 200, which
    // leaves 12 DIP before the leftmost button at w - 188.
    out.text({32.0f, 0.0f, 0.42f * w, h}, titleText(), kTitleFormat, kBright);
    const std::wstring login = loginText();
    if (!login.empty())
        out.text({0.42f * w, 0.0f, w - 200.0f, h}, login, kLoginFormat, loginColor());

    for (int k = 1; k <= kButtonCount; ++k) {
        const RectF r = buttonRect(k, w);
        // Hover fill appears only on enabled buttons; disabled ones show just their dim icon.
        if (k == hovered_ && buttonEnabled(k))
            out.fillRoundRect(r, 4.0f, kHover);
        // Each icon is centred on its button rectangle.
        drawIcon(k, {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f}, out);
    }
}

void TopBarModel::drawIcon(int k, PointF c, DrawList& out) const {
    const std::uint32_t color = iconColor(k);
    switch (static_cast<Action>(k - 1)) {
        case Action::Settings: {
            out.strokeCircle(c, 6.5f, color, 1.5f);
            out.strokeCircle(c, 2.2f, color, 1.5f);
            // Eight spokes at 45-degree steps, from the outer ring's radius 6.5 out to 8.6.
            for (int i = 0; i < 8; ++i) {
                const double a = i * std::numbers::pi / 4.0;
                const auto dx = static_cast<float>(std::cos(a));
                const auto dy = static_cast<float>(std::sin(a));
                out.line({c.x + 6.5f * dx, c.y + 6.5f * dy}, {c.x + 8.6f * dx, c.y + 8.6f * dy},
                         color, 1.6f);
            }
            break;
        }
        case Action::Run:
            out.fillShape(DrawShape::playTriangle, c, color);
            break;
        case Action::Stop:
            // Stop is drawn as two bars 4 DIP wide with a 5 DIP gap between them.
            out.fillRect({c.x - 6.5f, c.y - 7.0f, c.x - 2.5f, c.y + 7.0f}, color);
            out.fillRect({c.x + 2.5f, c.y - 7.0f, c.x + 6.5f, c.y + 7.0f}, color);
            break;
        case Action::Firmware:
            // The same triangle as Run, rotated by -90 degrees and moved down by 1 DIP.
            out.fillShape(DrawShape::playTriangle, {c.x, c.y + 1.0f}, color, -90.0f);
            break;
        case Action::Screenshot:
            out.strokeRoundRect({c.x - 9.0f, c.y - 5.0f, c.x + 9.0f, c.y + 7.0f}, 2.0f, color,
                                1.5f);
            // A small tab on top of the camera body.
            out.fillRect({c.x - 3.0f, c.y - 7.5f, c.x + 3.0f, c.y - 5.0f}, color);
            out.strokeCircle({c.x, c.y + 1.0f}, 3.2f, color, 1.5f);
            break;
    }
}

}  // namespace zivra
