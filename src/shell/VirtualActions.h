#pragma once
// Runs on the user-interface thread only.
//
// The left panel's actions on what belongs to no device setting: the record folder and the
// recording of the current device tab, loading and closing a recording for playback, and the
// synthesized and XY channels of the virtual channel set with their chosen inputs.

#include <cstdint>

#include "shell/DeviceController.h"
#include "shell/PanelHost.h"
#include "ui/LeftPanelModel.h"

namespace zivra {

class VirtualActions {
  public:
    static constexpr wchar_t kFolderTitle[] = L"选择记录文件夹";
    static constexpr wchar_t kCloseFirmwarePage[] = L"请先关闭升级页";
    static constexpr wchar_t kFolderNotSaved[] = L"无法保存记录文件夹设置";

    VirtualActions(DeviceController& devices, PanelHost& host) : devices_(devices), host_(host) {}

    // Actions 37 to 49; others do nothing.
    void apply(LeftPanelAction action, std::int32_t argument);

    void chooseRecordDir();
    void toggleRecording();
    void loadRecording();
    void closeRecording();
    void chooseSynthSource(std::int32_t option, bool sourceA);
    void chooseSynthOperation(std::int32_t operation);
    void addSynth();
    void removeSynth(std::int32_t entryIndex);
    void chooseXySource(std::int32_t option, bool horizontal);
    void addXy();
    void removeXy(std::int32_t entryIndex);

  private:
    // After the set's entries changed: display list, picture, layout (the virtual tab may come
    // or go) and panel.
    void entriesChanged();
    // The virtual tab was current and the set is now empty: no source, or the first device tab.
    void leaveEmptyVirtualTab(bool wasVirtualCurrent);

    DeviceController& devices_;
    PanelHost& host_;
};

}  // namespace zivra
