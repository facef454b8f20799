// Main thread of zivra-cli.
#include "account/AccountServers.h"
#include "cli/AccountServerSetting.h"
#include "common/TextConv.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {

// Converts the UTF-8 section and key names to wide text for the registry store, and the stored
// value back to UTF-8.
std::string AccountServerSetting::read() {
    const RegistrySettingsStore store;
    return wideToUtf8(store.read(utf8ToWide(AccountServers::kSettingSection),
                                 utf8ToWide(AccountServers::kSettingKey)));
}

}  // namespace zivra
