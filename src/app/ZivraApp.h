#pragma once
// Runs on the user-interface thread only.

#include "win/WinApp.h"

namespace zivra {

// The application object: brings the process up and creates the main window. Everything else
// belongs to the main window.
class CZivraApp : public WinApp {
  public:
    CZivraApp() = default;
    ~CZivraApp() override;

    bool InitInstance() override;
};

}  // namespace zivra
