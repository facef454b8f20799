#pragma once
// Called on the user-interface thread.
//
// Every value the main window keeps in the per-user settings store, typed: the record folder,
// the zero positions of device channels, the names devices reported, and the cloud account.
// Numbers are decimal text; the account password is kept only in protected form.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "shell/SecretProtector.h"
#include "shell/SettingsStore.h"

namespace zivra {

class ProfileSettings {
  public:
    // Reads an environment variable; empty when it is unset.
    using Environment = std::function<std::wstring(const std::wstring& name)>;

    struct Account {
        std::wstring tel;
        std::wstring password;
    };

    ProfileSettings(SettingsStore& store, const SecretProtector& protector);

    // "Settings"/"RecordDir"; when empty, USERPROFILE followed by "\Documents\Zivra", or "."
    // when that variable is unset or empty.
    std::wstring recordDir(const Environment& environment) const;
    bool setRecordDir(const std::wstring& folder);

    // The stored zero positions of channels 0..channelCount-1 of a device, clamped to 14..386;
    // empty values are skipped. Nothing for device number 0.
    std::map<std::int32_t, std::int32_t> zeroPositions(std::int32_t deviceNumber,
                                                       std::int32_t channelCount) const;
    // Stores the clamped position; nothing (false) for device number 0.
    bool saveZeroPosition(std::int32_t deviceNumber, std::int32_t channel, std::int32_t position);

    // "DeviceName"/<device number>; empty for device number 0.
    std::wstring deviceName(std::int32_t deviceNumber) const;
    // Writes the name only when it is not empty, the device number is not 0 and the stored
    // text differs, so a name reported on every refresh is written once.
    void rememberDeviceName(std::int32_t deviceNumber, const std::wstring& name);

    // "Account"/"Tel" and "Passwd". A password that cannot be unprotected reads as empty.
    Account account() const;
    // False when the password could not be protected or a value not written; a password is
    // never stored in the clear.
    bool saveAccount(const std::wstring& tel, const std::wstring& password);
    // "Account"/"Servers": the account server candidates a user configured (comma-separated
    // host:port texts), empty for the built-in ones.
    std::wstring accountServers() const;

    // The plain text-to-integer conversion of stored numbers: leading blanks, an optional sign,
    // then digits up to the first other character; no digits read as 0, and values beyond 32
    // bits saturate.
    static std::int32_t parseNumber(const std::wstring& text);

  private:
    SettingsStore& store_;
    const SecretProtector& protector_;
};

}  // namespace zivra
