// Runs on the user-interface thread.
#include "shell/ProfileSettings.h"

#include <climits>
#include <string_view>
#include <vector>

#include "common/Base64.h"
#include "common/TextConv.h"
#include "engine/Scales.h"

namespace zivra {
namespace {

const std::wstring kSettings = L"Settings";
const std::wstring kZeroPos = L"ZeroPos";
const std::wstring kDeviceName = L"DeviceName";
const std::wstring kAccount = L"Account";

// Keys are "<device>.<channel>", e.g. device 1234, channel 2 gives "1234.2".
std::wstring zeroKey(std::int32_t deviceNumber, std::int32_t channel) {
    return std::to_wstring(deviceNumber) + L"." + std::to_wstring(channel);
}

}  // namespace

ProfileSettings::ProfileSettings(SettingsStore& store, const SecretProtector& protector)
    : store_(store), protector_(protector) {}

std::wstring ProfileSettings::recordDir(const Environment& environment) const {
    std::wstring folder = store_.read(kSettings, L"RecordDir");
    if (!folder.empty())
        return folder;
    // An unset environment callback is treated as an unset variable.
    const std::wstring profile = environment ? environment(L"USERPROFILE") : std::wstring();
    if (profile.empty())
        return L".";
    return profile + L"\\Documents\\Zivra";
}

bool ProfileSettings::setRecordDir(const std::wstring& folder) {
    return store_.write(kSettings, L"RecordDir", folder);
}

std::map<std::int32_t, std::int32_t> ProfileSettings::zeroPositions(
    std::int32_t deviceNumber, std::int32_t channelCount) const {
    std::map<std::int32_t, std::int32_t> zeros;
    // Nothing is stored under device number 0, so there is nothing to read.
    if (deviceNumber == 0)
        return zeros;
    for (std::int32_t ch = 0; ch < channelCount; ++ch) {
        const std::wstring text = store_.read(kZeroPos, zeroKey(deviceNumber, ch));
        if (text.empty())
            continue;
        // Text without leading digits reads as 0 before clamping.
        zeros[ch] = clampZeroPos(parseNumber(text));
    }
    return zeros;
}

bool ProfileSettings::saveZeroPosition(std::int32_t deviceNumber, std::int32_t channel,
                                       std::int32_t position) {
    // Negative channels are rejected; channels beyond the device's count are not checked here.
    if (deviceNumber == 0 || channel < 0)
        return false;
    return store_.write(kZeroPos, zeroKey(deviceNumber, channel),
                        std::to_wstring(clampZeroPos(position)));
}

std::wstring ProfileSettings::deviceName(std::int32_t deviceNumber) const {
    if (deviceNumber == 0)
        return {};
    return store_.read(kDeviceName, std::to_wstring(deviceNumber));
}

void ProfileSettings::rememberDeviceName(std::int32_t deviceNumber, const std::wstring& name) {
    if (deviceNumber == 0 || name.empty())
        return;
    const std::wstring key = std::to_wstring(deviceNumber);
    // Reading first skips the registry write when the same name is reported again.
    if (store_.read(kDeviceName, key) != name)
        store_.write(kDeviceName, key, name);
}

std::wstring ProfileSettings::accountServers() const {
    return store_.read(kAccount, L"Servers");
}

ProfileSettings::Account ProfileSettings::account() const {
    Account account;
    account.tel = store_.read(kAccount, L"Tel");
    const std::wstring stored = store_.read(kAccount, L"Passwd");
    if (stored.empty())
        return account;
    // The value is the protected form in base64. Anything else (a clear-text value written by
    // something else, a blob of another user or machine, a damaged value) reads as no password.
    std::vector<std::uint8_t> blob;
    // The stored text is base64 of the protected bytes; text that does not decode reads as no
    // password.
    if (!base64Decode(wideToUtf8(stored), blob))
        return account;
    // The protected bytes travel in a std::string; when unprotect fails the password stays empty.
    const auto clear = protector_.unprotect(std::string(blob.begin(), blob.end()));
    if (clear)
        account.password = utf8ToWide(*clear);
    return account;
}

bool ProfileSettings::saveAccount(const std::wstring& tel, const std::wstring& password) {
    std::wstring stored;
    // An empty password stores an empty value, which account() reads as no password.
    if (!password.empty()) {
        const auto blob = protector_.protect(wideToUtf8(password));
        if (!blob)
            return false;
        stored = utf8ToWide(base64Encode(*blob));
    }
    // Both writes are attempted even when the first fails, and success needs both.
    const bool telOk = store_.write(kAccount, L"Tel", tel);
    const bool passOk = store_.write(kAccount, L"Passwd", stored);
    return telOk && passOk;
}

std::int32_t ProfileSettings::parseNumber(const std::wstring& text) {
    std::size_t i = 0;
    // Blanks are the space and the characters tab through carriage return (tab, line feed,
    // vertical tab, form feed, carriage return).
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Capping at INT_MAX+1 keeps long digit strings from overflowing, yet still lets
        // "-2147483648" yield INT_MIN exactly; "99999999999" caps, then saturates to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    // A capped positive 2147483648 becomes INT_MAX here; "-2147483649" caps, is negated and falls
    // to INT_MIN.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace zivra
