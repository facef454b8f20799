// The record folder from the registry settings the window writes.
#include <windows.h>

#include "cli/RecordFolder.h"
#include "shell/ProfileSettings.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {
namespace {

// Only the record folder is read here: no secret is ever protected or revealed.
class NoSecrets final : public SecretProtector {
  public:
    std::optional<std::string> protect(const std::string&) const override { return {}; }
    std::optional<std::string> unprotect(const std::string&) const override { return {}; }
};

std::wstring environmentVariable(const std::wstring& name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    value.resize(n < size ? n : 0);
    return value;
}

}  // namespace

std::wstring RecordFolder::fromSettings() {
    RegistrySettingsStore store;
    const NoSecrets secrets;
    return ProfileSettings(store, secrets).recordDir(&environmentVariable);
}

}  // namespace zivra
