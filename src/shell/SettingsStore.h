#pragma once
// Called on the user-interface thread.

#include <string>

namespace zivra {

// The per-user settings store: string values by section and key (sections "Settings",
// "ZeroPos", "DeviceName", "Account"). On Windows the registry under
// Software\Zivra\Zivra\<section>.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // The stored text; empty when the value is absent or unreadable.
    virtual std::wstring read(const std::wstring& section, const std::wstring& key) const = 0;
    // False when the value could not be written.
    virtual bool write(const std::wstring& section, const std::wstring& key,
                       const std::wstring& value) = 0;
};

}  // namespace zivra
