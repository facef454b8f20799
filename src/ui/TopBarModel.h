#pragma once
// Runs on the user-interface thread only.
//
// The portable half of the top bar: login and device state, the five buttons' places and
// colours, hover and press, and which action a click reports. The window (TopBarView) feeds it
// mouse positions in DIP and paints the draw list it builds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "display/DrawList.h"
#include "display/TextStyle.h"

namespace zivra {

class TopBarModel {
  public:
    // Button order from left to right.
    enum class Action : std::int32_t {
        Settings = 0,
        Run = 1,
        Stop = 2,
        Firmware = 3,
        Screenshot = 4
    };

    // Login display states.
    static constexpr int kNotLoggedIn = 0;
    static constexpr int kLoggingIn = 1;
    static constexpr int kLoggedIn = 2;
    static constexpr int kLoginFailed = 3;

    static constexpr int kButtonCount = 5;
    // Text formats: the title (leading) and the login text (trailing), both "Microsoft YaHei UI"
    // 13, vertically centred, without wrapping.
    static constexpr std::uint8_t kTitleFormat = 0;
    static constexpr std::uint8_t kLoginFormat = 1;
    static const std::array<TextStyle, 2>& textFormats();

    // Colours.
    static constexpr std::uint32_t kBackground = 0xFF0A0D10;
    static constexpr std::uint32_t kLine = 0xFF262D34;
    static constexpr std::uint32_t kHover = 0xFF1C2228;
    static constexpr std::uint32_t kBright = 0xFFC8CDD2;
    static constexpr std::uint32_t kDim = 0xFF8A939C;
    static constexpr std::uint32_t kAccent = 0xFF2196F3;
    static constexpr std::uint32_t kGood = 0xFF4CAF50;
    static constexpr std::uint32_t kBad = 0xFFE5484D;

    // Each returns true when something shown changed (the window then repaints).
    bool setLoginDisplay(int state, int deviceCount);
    bool setDeviceState(bool ready, bool running);

    int loginDisplay() const { return loginDisplay_; }
    int deviceCount() const { return deviceCount_; }
    bool deviceReady() const { return deviceReady_; }
    bool running() const { return running_; }
    int hovered() const { return hovered_; }
    int pressed() const { return pressed_; }

    // Button k (1..5) at width w: x from its end - 32 to its end, y from 10 to 38.
    static RectF buttonRect(int k, float w);
    // The button under p (1..5), 0 for none; left and top edges inclusive, right and bottom not.
    static int buttonAt(PointF p, float w);
    bool buttonEnabled(int k) const;
    // Colour of button k's icon.
    std::uint32_t iconColor(int k) const;

    // Mouse, in DIP with the client width w. Each returns true when the bar must repaint.
    bool mouseDown(PointF p, float w);
    // The action to report, if any, comes back through `action`.
    bool mouseUp(PointF p, float w, std::optional<Action>& action);
    bool mouseMove(PointF p, float w);
    bool mouseLeave();

    // "Zivra 2026.11.03.01"
    static std::wstring titleText();
    // "未登录", "正在登录…", "已登录 · N 台设备" or nothing.
    std::wstring loginText() const;
    std::uint32_t loginColor() const;

    // The whole bar at w x h DIP.
    void buildScene(float w, float h, DrawList& out) const;

  private:
    void drawIcon(int k, PointF c, DrawList& out) const;

    int loginDisplay_ = kNotLoggedIn;
    int deviceCount_ = 0;
    bool deviceReady_ = false;
    bool running_ = false;
    int hovered_ = 0;
    int pressed_ = 0;
};

}  // namespace zivra
