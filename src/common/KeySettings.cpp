// Any thread; the process store is guarded by its mutex and called outside it.
#include "common/KeySettings.h"

#include <charconv>
#include <cstdlib>

#include "common/BuiltinConfig.h"

namespace zivra {
namespace {

// Per-key names that lookup uses: the environment variable, the setting name in section kSection,
// and two phrases that make up the error text.
struct Description {
    const char* environmentVariable;
    const char* settingName;
    const char* what;  // for error texts
    const char* form;  // what a good value looks like, for error texts
};

Description describe(KeySettings::Key key) {
    switch (key) {
        case KeySettings::Key::AccountAppKey:
            return {"ZIVRA_ACCOUNT_APP_KEY", "AccountAppKey", "the account application key",
                    "32 lower-case hexadecimal characters"};
        case KeySettings::Key::FirmwareAppKey:
            return {"ZIVRA_FIRMWARE_APP_KEY", "FirmwareAppKey", "the firmware application key",
                    "32 lower-case hexadecimal characters"};
        case KeySettings::Key::RendezvousKeyPrefix:
            return {"ZIVRA_RENDEZVOUS_KEY_PREFIX", "RendezvousKeyPrefix",
                    "the rendezvous client key prefix", "22 printable ASCII characters"};
        case KeySettings::Key::RendezvousPassword:
            return {"ZIVRA_RENDEZVOUS_PASSWORD", "RendezvousPassword",
                    "the rendezvous client password",
                    "a whole number from -2147483648 to 2147483647"};
    }
    // Reached only for a Key value outside the four enumerators.
    return {"", "", "", ""};
}

std::optional<int> parseInt(std::string_view text) {
    // from_chars takes a leading minus but no plus and no blanks: exactly the form wanted.
    int value = 0;
    // Examples: "-5" gives -5. "+5", " 5" and "5x" fail or leave end short, "2147483648" gives
    // result_out_of_range, and empty text fails too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The built-in password as text, so that every key has a text default.
const std::string& builtInPasswordText() {
    // This is a function-local static so that the string_view builtIn returns for the password
    // keeps pointing at live storage.
    static const std::string text = std::to_string(builtin::kRendezvousClientPassword);
    return text;
}

}  // namespace

// Shared by every thread that calls useStore or process; the mutex guards only processStore_.
std::mutex KeySettings::storeMutex_;
KeySettings::Store KeySettings::processStore_;

KeySettings::KeySettings(Environment environment, Store store)
    : environment_(std::move(environment)), store_(std::move(store)) {}

const char* KeySettings::environmentVariable(Key key) {
    return describe(key).environmentVariable;
}

const char* KeySettings::settingName(Key key) {
    return describe(key).settingName;
}

std::string_view KeySettings::builtIn(Key key) {
    switch (key) {
        case Key::AccountAppKey:
            return builtin::kAccountAppKey;
        case Key::FirmwareAppKey:
            return builtin::kFirmwareAppKey;
        case Key::RendezvousKeyPrefix:
            return builtin::kRendezvousClientKeyPrefix;
        case Key::RendezvousPassword:
            return builtInPasswordText();
    }
    return {};
}

bool KeySettings::wellFormed(Key key, std::string_view text) {
    switch (key) {
        case Key::AccountAppKey:
        case Key::FirmwareAppKey:
            // Upper-case hexadecimal fails, because its letters are outside the accepted set.
            return text.size() == 32 &&
                   text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
        case Key::RendezvousKeyPrefix:
            if (text.size() != 22)
                return false;
            for (const char c : text) {
                // Printable ASCII runs from space (0x20) to tilde (0x7e). A byte of 0x80 or more
                // is either negative or above 0x7e depending on char's signedness, so it fails
                // either way.
                if (c < 0x20 || c > 0x7e)
                    return false;
            }
            return true;
        case Key::RendezvousPassword:
            return parseInt(text).has_value();
    }
    return false;
}

int KeySettings::passwordNumber(std::string_view text) {
    // Malformed text such as "12a" falls back to kRendezvousClientPassword.
    return parseInt(text).value_or(builtin::kRendezvousClientPassword);
}

KeySettings::Lookup KeySettings::lookup(Key key) const {
    const Description d = describe(key);
    std::string given;
    std::string source;
    if (environment_) {
        // An empty environment value counts as not given, so the store is consulted next.
        if (auto value = environment_(d.environmentVariable); value && !value->empty()) {
            given = std::move(*value);
            source = d.environmentVariable;
        }
    }
    if (source.empty() && store_) {
        given = store_(kSection, d.settingName);
        if (!given.empty())
            source = std::string("the setting ") + kSection + "/" + d.settingName;
    }
    // When neither source gives a value, the built-in value is used and there is no error.
    if (source.empty())
        return {std::string(builtIn(key)), {}};
    if (!wellFormed(key, given))
        return {std::string(builtIn(key)),
                std::string(d.what) + " (" + source + ") must be " + d.form};
    return {std::move(given), {}};
}

std::vector<std::string> KeySettings::errors() const {
    std::vector<std::string> texts;
    for (const Key key : kAllKeys) {
        // Each key is looked up afresh, so the environment and the store are read again on every
        // call.
        Lookup l = lookup(key);
        if (!l.ok())
            texts.push_back(std::move(l.error));
    }
    return texts;
}

void KeySettings::useStore(Store store) {
    std::lock_guard<std::mutex> lock(storeMutex_);
    processStore_ = std::move(store);
}

KeySettings KeySettings::process() {
    Store store;
    {
        std::lock_guard<std::mutex> lock(storeMutex_);
        // The store is copied under the mutex so the returned object can call it later without
        // holding storeMutex_. A later useStore does not change instances already made.
        store = processStore_;
    }
    return KeySettings(
        [](const char* name) -> std::optional<std::string> {
            // The variable is read at each lookup rather than at construction, so later changes to
            // the environment show up in later lookups.
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        std::move(store));
}

}  // namespace zivra
