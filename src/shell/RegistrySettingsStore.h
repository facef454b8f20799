#pragma once
// Called on the user-interface thread. Windows only.

#include <string>

#include "shell/SettingsStore.h"

namespace zivra {

// The per-user settings in the registry: HKEY_CURRENT_USER\<base>\<section>, one REG_SZ value
// per key. The program's base is Software\Zivra\Zivra; tests use one of their own.
class RegistrySettingsStore final : public SettingsStore {
  public:
    static constexpr const wchar_t* kProgramBase = L"Software\\Zivra\\Zivra";

    explicit RegistrySettingsStore(std::wstring base = kProgramBase) : base_(std::move(base)) {}

    std::wstring read(const std::wstring& section, const std::wstring& key) const override;
    bool write(const std::wstring& section, const std::wstring& key,
               const std::wstring& value) override;

    // Removes the whole base key with everything below it (tests clean up with it).
    bool removeAll();

  private:
    std::wstring base_;
};

}  // namespace zivra
