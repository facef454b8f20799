#pragma once
// The record folder of the per-user settings, as the window reads it ("Settings"/"RecordDir",
// else the default under USERPROFILE, else "."), for zivra-cli record. Main thread.

#include <string>

namespace zivra {

class RecordFolder {
  public:
    static std::wstring fromSettings();
};

}  // namespace zivra
