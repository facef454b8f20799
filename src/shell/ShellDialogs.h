#pragma once
// Runs on the user-interface thread only. Windows only.
//
// The main window's side of the left panel's actions: the folder browser for the record folder
// (COM initialised only around it), the file-open dialog for recordings, the warning box, and
// stopping the arrow-key repetition. The dialogs are modal and owned by the main window.

#include <windows.h>

#include <functional>

#include "shell/PanelHost.h"

namespace zivra {

class ShellDialogs : public PanelHost {
  public:
    // owner: the main window's handle when a dialog opens; stopArrow kills its repeat timer.
    ShellDialogs(std::function<HWND()> owner, std::function<void()> stopArrow)
        : owner_(std::move(owner)), stopArrow_(std::move(stopArrow)) {}

    std::optional<std::wstring> chooseFolder(const std::wstring& title) override;
    std::optional<std::wstring> chooseRecording(const std::wstring& folder) override;
    void showWarning(const std::wstring& text) override;
    void stopArrowRepeat() override;

  private:
    std::function<HWND()> owner_;
    std::function<void()> stopArrow_;
};

}  // namespace zivra
