#pragma once
// Runs on the user-interface thread only. Windows only.
//
// The settings page's window: the account and password edit fields (system edit controls, so
// typing, IME, clipboard and selection behave as everywhere in Windows), the three buttons, the
// login status line and the service line. Buttons report through the action callback; layout,
// enabling and the pointer rules are SettingsPanelState's.

#include <windows.h>

#include <functional>
#include <string>

#include "ui/GdiPanelPainter.h"
#include "ui/SettingsPanelState.h"
#include "win/SubclassedControl.h"
#include "win/Window.h"

namespace zivra {

class SettingsPanel : public Window {
  public:
    using Action = SettingsAction;
    using ActionCallback = std::function<void(Action)>;
    using ServiceOpener = std::function<void(const std::wstring& address)>;
    static constexpr int kControlId = 1006;
    static constexpr int kAccountId = 1;
    static constexpr int kPasswordId = 2;
    static constexpr int kAccountLimit = 32;
    static constexpr int kPasswordLimit = 16;

    // serviceAddress: shown after "服务网址 " and opened on a click.
    explicit SettingsPanel(std::wstring serviceAddress);

    // A hidden child of parent named "SettingsPanel", clipping its two edit fields.
    bool create(HWND parent, const RECT& rect, int id = kControlId);

    void setActionCallback(ActionCallback callback) { callback_ = std::move(callback); }
    // Replaces the shell's "open" of the service address (tests).
    void setServiceOpener(ServiceOpener opener) { opener_ = std::move(opener); }

    void setCredentials(const std::wstring& account, const std::wstring& password);
    std::wstring account() const;
    std::wstring password() const;
    // Nothing happens when all three equal what is shown.
    void setLoginState(LoginState state, int deviceCount, int retrySeconds);

    HWND accountField() const { return account_.hwnd(); }
    HWND passwordField() const { return password_.hwnd(); }
    const SettingsPanelState& state() const { return state_; }

  protected:
    WindowClass windowClass() const override;
    bool onCreate(const CREATESTRUCTW& cs) override;
    void onPaint(HDC dc, const PAINTSTRUCT& ps) override;
    void onSize(UINT type, int width, int height) override;
    void onDpiChangedAfterParent(UINT dpi) override;
    bool onEraseBackground(HDC) override { return true; }
    bool onMouseDown(const MouseEvent& e) override;
    bool onMouseUp(const MouseEvent& e) override;
    bool onMouseMove(const MouseEvent& e) override;
    void onMouseLeave() override;
    void onCaptureChanged(HWND newOwner) override;
    bool onSetCursor(UINT hitTest, const MouseEvent& e) override;
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    // One of the two edit fields: Tab and Shift+Tab move between them, Enter logs in, and the
    // password field takes digits only, typed or pasted.
    class Field : public SubclassedControl {
      public:
        Field(SettingsPanel& owner, bool digitsOnly) : owner_(owner), digitsOnly_(digitsOnly) {}

      protected:
        bool onKeyDown(const KeyEvent& e) override;
        bool onChar(const KeyEvent& e) override;
        LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

      private:
        void pasteDigits();

        SettingsPanel& owner_;
        const bool digitsOnly_;
    };

    void apply(const PanelPointer::Effect& e);
    void resizeToClient();
    void placeFields();
    void accountChanged();
    void report(Action action);
    void focusNext(const Field& from, bool backwards);
    void openService();

    SettingsPanelState state_;
    GdiPanelPainter painter_;
    PanelScene scene_;
    ActionCallback callback_;
    ServiceOpener opener_;
    HBRUSH fieldBrush_ = nullptr;
    Field account_{*this, false};
    Field password_{*this, true};
};

}  // namespace zivra
