#pragma once
// Any thread. useStore is called once at start-up, before any client is configured.
//
// The built-in application keys and client credentials as per-user settings: each one can be
// replaced by an environment variable (for scripts and tests) or by a value in the per-user
// settings store (section "Keys"), and holds the built-in value of common/BuiltinConfig.h when
// neither gives one. The environment wins over the store. An unset or empty value counts as not
// given; a value of the wrong form is an error and is never used. Values are never part of an
// error text, so that a key is never logged or shown.

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivra {

class KeySettings {
  public:
    enum class Key { AccountAppKey, FirmwareAppKey, RendezvousKeyPrefix, RendezvousPassword };
    static constexpr std::array<Key, 4> kAllKeys{Key::AccountAppKey, Key::FirmwareAppKey,
                                                 Key::RendezvousKeyPrefix, Key::RendezvousPassword};
    // The per-user settings store's section holding every key.
    static constexpr const char* kSection = "Keys";

    // An environment variable's value; nullopt when unset.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    // A value of the per-user settings store (UTF-8); empty when absent.
    using Store = std::function<std::string(const char* section, const char* name)>;

    struct Lookup {
        std::string value;  // the value to use; the built-in one when error is set
        std::string error;  // empty when the value is good
        bool ok() const { return error.empty(); }
    };

    // Either reader may be empty: that source gives nothing.
    KeySettings(Environment environment, Store store);

    Lookup lookup(Key key) const;
    // The texts of every key whose setting is malformed, in kAllKeys order.
    std::vector<std::string> errors() const;

    static const char* environmentVariable(Key key);
    static const char* settingName(Key key);
    static std::string_view builtIn(Key key);
    // Whether text has the key's form: 32 lower-case hexadecimal characters for the application
    // keys, 22 printable ASCII characters for the key prefix, a decimal 32-bit integer for the
    // password.
    static bool wellFormed(Key key, std::string_view text);
    // The password as the number sent; the built-in value when the text is not well formed.
    static int passwordNumber(std::string_view text);

    // The program's settings store for process(); empty (the default) reads nothing.
    static void useStore(Store store);
    // The process's environment and the store given to useStore.
    static KeySettings process();

  private:
    Environment environment_;
    Store store_;

    static std::mutex storeMutex_;
    static Store processStore_;
};

}  // namespace zivra
