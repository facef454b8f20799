#pragma once
// What zivra-cli needs from the system, as replaceable functions: the USB listing, a wired
// session for a resolved device, and whether Ctrl+C was pressed. The program fills it with the
// real serial link; tests with fakes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountClock.h"
#include "account/AccountNetwork.h"
#include "cli/DeviceResolver.h"
#include "cli/PasswordInput.h"
#include "firmware/FirmwareServerClient.h"
#include "firmware/FirmwareUpdater.h"
#include "link/DeviceSession.h"
#include "link/TransportLink.h"
#include "reach/LanDeviceTable.h"
#include "reach/UsbPorts.h"

namespace zivra {

struct CliEnvironment {
    struct OpenedSession {
        std::shared_ptr<DeviceSession> session;  // wired to its link, not started
        std::shared_ptr<TransportLink> link;     // the session's link, to explain a failure
        // What the link needs besides (the network stack); it sends nothing once released.
        std::shared_ptr<void> keepAlive;
        std::string error;         // without a session: why (optional)
        bool interrupted = false;  // without a session: Ctrl+C cut it short
    };
    struct LanListing {
        std::vector<LanDeviceInfo> devices;
        std::string error;  // the local network could not be listened on
        bool interrupted = false;
    };

    std::function<std::vector<UsbPortInfo>()> listPorts;
    std::function<OpenedSession(const ResolvedDevice&)> openSession;
    // True when the port is known not to exist; optional.
    std::function<bool(const std::wstring& port)> portMissing;
    // Polled while waiting; optional.
    std::function<bool()> interrupted;
    // The instruments heard on the local network within that many seconds; optional.
    std::function<LanListing(double seconds)> listLan;
    // The record folder of the settings, for record without --out; "." when not given.
    std::function<std::wstring()> recordFolder;

    // login: the password (standard input), an environment variable's value, the account
    // server list of the settings, and the account client's network and clock (null: the
    // system's).
    std::function<PasswordInput::Result(std::string& password)> readPassword;
    std::function<std::optional<std::string>(const char* name)> environmentVariable;
    std::function<std::string()> accountServerSetting;
    // A value of the per-user settings store (UTF-8, empty when absent): the keys of
    // KeySettings for login and fw; optional.
    std::function<std::string(const char* section, const char* name)> userSetting;
    std::shared_ptr<AccountNetwork> accountNetwork;
    std::shared_ptr<AccountClock> accountClock;
    // Progress of a long command, written as it happens (else added to the output); optional.
    std::function<void(const std::string&)> progress;
    bool progressIsTerminal = false;
    // Firmware server configuration and updater options; the shipped defaults when empty.
    std::function<FirmwareServerClient::Config()> firmwareServer;
    std::optional<FirmwareUpdater::Options> updaterOptions;
};

}  // namespace zivra
