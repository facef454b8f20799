// The record folder on POSIX systems, where the window's settings store does not exist: the
// default of the settings (USERPROFILE, else the current folder).
#include <cstdlib>

#include "cli/RecordFolder.h"
#include "common/TextConv.h"
#include "shell/MemorySettingsStore.h"
#include "shell/ProfileSettings.h"

namespace zivra {
namespace {

class NoSecrets final : public SecretProtector {
  public:
    std::optional<std::string> protect(const std::string&) const override { return {}; }
    std::optional<std::string> unprotect(const std::string&) const override { return {}; }
};

std::wstring environmentVariable(const std::wstring& name) {
    const char* value = std::getenv(wideToUtf8(name).c_str());
    return value ? utf8ToWide(value) : std::wstring();
}

}  // namespace

std::wstring RecordFolder::fromSettings() {
    MemorySettingsStore store;
    const NoSecrets secrets;
    return ProfileSettings(store, secrets).recordDir(&environmentVariable);
}

}  // namespace zivra
