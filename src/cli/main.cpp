// zivra-cli: the scriptable face of the core. Wires the real serial link and USB listing into
// CliApp and writes its output; everything else lives in the classes of src/cli.

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "cli/AccountServerSetting.h"
#include "cli/CliApp.h"
#include "cli/Console.h"
#include "cli/NetworkOpener.h"
#include "cli/PasswordInput.h"
#include "cli/RecordFolder.h"
#include "cli/UserSetting.h"
#include "common/KeySettings.h"
#include "common/TextConv.h"
#include "link/SerialSessionFactory.h"
#include "link/SerialTransport.h"
#include "reach/UsbPorts.h"

namespace {

// Set by the Ctrl+C handler; the session's waits poll it, so the session is still stopped.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

// Rendezvous steps go to stderr as they happen.
zivra::NetworkOpener::Hooks networkHooks() {
    zivra::NetworkOpener::Hooks hooks;
    hooks.progress = [](const std::string& line) {
        zivra::Console::write(zivra::Console::Stream::Err, "zivra-cli: " + line + "\n");
    };
    hooks.interrupted = [] { return gInterrupted.load(); };
    return hooks;
}

zivra::CliEnvironment systemEnvironment() {
    zivra::CliEnvironment env;
    env.listPorts = [] { return zivra::enumerateUsbPorts(); };
    env.openSession = [](const zivra::ResolvedDevice& device) {
        if (device.key.kind != L"usb") {
            const auto network = zivra::NetworkDevice::parse(zivra::wideToUtf8(device.portName));
            if (!network)
                return zivra::CliEnvironment::OpenedSession{};
            auto opened = zivra::NetworkOpener::open(*network, networkHooks());
            return zivra::CliEnvironment::OpenedSession{
                opened.session, opened.link, opened.keepAlive, opened.error, opened.interrupted};
        }
        auto created = zivra::SerialSessionFactory::create(device.key, device.portName);
        return zivra::CliEnvironment::OpenedSession{created.session, created.transport};
    };
    env.listLan = [](double seconds) {
        auto listing = zivra::NetworkOpener::listLan(seconds, networkHooks());
        return zivra::CliEnvironment::LanListing{std::move(listing.devices), listing.error,
                                                 listing.interrupted};
    };
    env.portMissing = &zivra::Console::portMissing;
    env.interrupted = [] { return gInterrupted.load(); };
    env.recordFolder = &zivra::RecordFolder::fromSettings;
    env.progress = [](const std::string& text) {
        zivra::Console::write(zivra::Console::Stream::Out, text);
    };
    env.progressIsTerminal = zivra::Console::isTerminal(zivra::Console::Stream::Out);
    env.readPassword = [](std::string& password) {
        return zivra::PasswordInput::read(password, [] { return gInterrupted.load(); });
    };
    env.accountServerSetting = &zivra::AccountServerSetting::read;
    env.userSetting = &zivra::UserSetting::read;
    env.environmentVariable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return env;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // The keys the clients build their configuration with come from the same store as the
    // window's (KeySettings::process()).
    zivra::KeySettings::useStore(&zivra::UserSetting::read);
    std::string out;
    std::string err;
    const int code =
        zivra::CliApp::run(zivra::Console::arguments(argc, argv), systemEnvironment(), out, err);
    if (!out.empty())
        zivra::Console::write(zivra::Console::Stream::Out, out);
    if (!err.empty())
        zivra::Console::write(zivra::Console::Stream::Err, err);
    return code;
}
