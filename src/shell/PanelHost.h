#pragma once
// Called on the user-interface thread only.
//
// What the left panel's actions ask of the window side beyond the views: the two dialogs, the
// warning box and the arrow-key repetition timer. The main window implements it; tests script
// the answers. The dialogs are modal: the window keeps handling its messages while one is up,
// so callers look their tab up again afterwards.

#include <optional>
#include <string>

namespace zivra {

class PanelHost {
  public:
    virtual ~PanelHost() = default;

    // The folder browser with this title; nullopt when the user cancelled.
    virtual std::optional<std::wstring> chooseFolder(const std::wstring& title) = 0;
    // The file-open dialog for record files, starting in folder when it is not empty; nullopt
    // when the user cancelled.
    virtual std::optional<std::wstring> chooseRecording(const std::wstring& folder) = 0;
    // A warning message box.
    virtual void showWarning(const std::wstring& text) = 0;
    // Kills the arrow-key repetition timer.
    virtual void stopArrowRepeat() = 0;
};

}  // namespace zivra
