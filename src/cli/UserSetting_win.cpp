// Main thread of zivra-cli.
#include "cli/UserSetting.h"

#include "common/TextConv.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {

// Converts section and name to wide strings for the registry store, and its wide answer back to
// UTF-8.
std::string UserSetting::read(const char* section, const char* name) {
    const RegistrySettingsStore store;
    return wideToUtf8(store.read(utf8ToWide(section), utf8ToWide(name)));
}

}  // namespace zivra
