#pragma once
// Called on the user-interface thread only.
//
// What the firmware page's controller asks of the window side: show the panel's model and ask
// a Yes/No question (downgrade, re-flash). The main window implements it; tests script it.

#include <string>

#include "ui/FwPanelModel.h"

namespace zivra {

class FirmwarePageView {
  public:
    virtual ~FirmwarePageView() = default;
    virtual void showFirmwareModel(const FwPanelModel& model) = 0;
    // True only when the user answered Yes.
    virtual bool confirmFirmware(const std::wstring& question) = 0;
};

}  // namespace zivra
