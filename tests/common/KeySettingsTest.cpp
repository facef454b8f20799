// Main test thread. The built-in keys as settings: where each value comes from, the form each
// must have, errors that never carry the value, and the clients taking the process's values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "account/AccountClient.h"
#include "common/BuiltinConfig.h"
#include "common/KeySettings.h"
#include "firmware/FirmwareServerClient.h"
#include "reach/RendezvousConfig.h"

namespace zivra::test {
namespace {

using Key = KeySettings::Key;

// Sets (or with nullptr removes) a variable of the process's environment.
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    // _putenv_s with an empty value removes the variable on Windows, matching unsetenv for nullptr
    // elsewhere.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

const char* nameOf(Key key) {
    return KeySettings::settingName(key);
}

// A fake environment and store; lookups read the maps as they are at the time.
class Sources {
  public:
    // The returned settings capture this, so a Sources must outlive them. A missing variable
    // yields nullopt and a missing store entry an empty string.
    KeySettings settings() const {
        return KeySettings(
            [this](const char* name) -> std::optional<std::string> {
                const auto it = environment.find(name);
                return it == environment.end() ? std::nullopt : std::optional(it->second);
            },
            [this](const char* section, const char* name) {
                const auto it = store.find(std::string(section) + "/" + name);
                return it == store.end() ? std::string() : it->second;
            });
    }

    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> store;  // "section/name"
};

// Store entries are keyed as section/name; the error texts below show this full name.
std::string storeName(Key key) {
    return std::string(KeySettings::kSection) + "/" + KeySettings::settingName(key);
}

// A good value other than the built-in one, and a second one, for each key.
struct GoodValues {
    Key key;
    std::string first;
    std::string second;
};
// Each first value differs from the built-in one, so a lookup result shows where it came from. The
// password pair is the two ends of the 32-bit signed range, and the prefix pair uses spaces and
// punctuation; all of them are still well-formed.
const GoodValues kGood[] = {
    {Key::AccountAppKey, "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"},
    {Key::FirmwareAppKey, "abcdef0123456789abcdef0123456789", "99999999999999999999999999999999"},
    {Key::RendezvousKeyPrefix, "another prefix 22 ch.-", "~!@#$%^&*()_+{}|:<>?`="},
    {Key::RendezvousPassword, "-2147483648", "2147483647"},
};

TEST(KeySettingsTest, TheBuiltInValueHoldsUntilTheEnvironmentOrTheStoreGivesOne) {
    ASSERT_EQ(KeySettings::builtIn(Key::AccountAppKey), builtin::kAccountAppKey);
    ASSERT_EQ(KeySettings::builtIn(Key::FirmwareAppKey), builtin::kFirmwareAppKey);
    ASSERT_EQ(KeySettings::builtIn(Key::RendezvousKeyPrefix), builtin::kRendezvousClientKeyPrefix);
    ASSERT_EQ(KeySettings::passwordNumber(KeySettings::builtIn(Key::RendezvousPassword)),
              builtin::kRendezvousClientPassword);
    // Every built-in value must pass wellFormed itself, since a lookup falls back to it when a
    // setting is malformed.
    for (const Key key : KeySettings::kAllKeys)
        EXPECT_TRUE(KeySettings::wellFormed(key, KeySettings::builtIn(key))) << nameOf(key);

    for (const GoodValues& row : kGood) {
        const std::string builtIn(KeySettings::builtIn(row.key));
        ASSERT_NE(row.first, builtIn) << nameOf(row.key);
        Sources s;
        const auto value = [&] {
            const auto lookup = s.settings().lookup(row.key);
            EXPECT_TRUE(lookup.ok()) << nameOf(row.key) << ": " << lookup.error;
            return lookup.value;
        };
        // The steps go from nothing set to both sources set and back to the environment alone.
        // Empty values fall through, the store overrides the built-in value and the environment
        // overrides the store.
        EXPECT_EQ(value(), builtIn) << nameOf(row.key) << ": nothing given";
        s.environment[KeySettings::environmentVariable(row.key)] = "";
        s.store[storeName(row.key)] = "";
        EXPECT_EQ(value(), builtIn) << nameOf(row.key) << ": empty values count as unset";
        s.store[storeName(row.key)] = row.first;
        EXPECT_EQ(value(), row.first) << nameOf(row.key) << ": the store's value";
        s.environment[KeySettings::environmentVariable(row.key)] = row.second;
        EXPECT_EQ(value(), row.second) << nameOf(row.key) << ": the environment wins";
        s.store.clear();
        EXPECT_EQ(value(), row.second) << nameOf(row.key) << ": the environment alone";
        // Other keys' settings are not this key's.
        for (const Key other : KeySettings::kAllKeys) {
            if (other != row.key) {
                EXPECT_EQ(s.settings().lookup(other).value, KeySettings::builtIn(other))
                    << nameOf(other) << " took " << nameOf(row.key) << "'s value";
            }
        }
    }
}

// What the error texts call each key; the texts compose "<what> (<source>) <form>" and so can
// never carry the value.
const char* whatOf(Key key) {
    // The switch covers each key; the empty return after it is reached only for a value outside
    // the enumeration.
    switch (key) {
        case Key::AccountAppKey:
            return "the account application key";
        case Key::FirmwareAppKey:
            return "the firmware application key";
        case Key::RendezvousKeyPrefix:
            return "the rendezvous client key prefix";
        case Key::RendezvousPassword:
            return "the rendezvous client password";
    }
    return "";
}

TEST(KeySettingsTest, MalformedValuesAreErrorsThatNameTheSourceButNotTheValue) {
    struct Row {
        Key key;
        std::string text;
        const char* form;
    };
    // Each form text is the tail of the expected error, after the key's name and its source.
    const char* hex = "must be 32 lower-case hexadecimal characters";
    const char* ascii = "must be 22 printable ASCII characters";
    const char* number = "must be a whole number from -2147483648 to 2147483647";
    // The rows sit just outside each form. Hex keys: 31 and 33 characters, upper case, a non-hex
    // letter, a leading space, a trailing newline. Prefixes: 21 and 23 characters, a tab, two
    // bytes above 127 making 22 bytes. Passwords: a sign, spaces, one past each end of the range,
    // a hex prefix, a lone minus.
    const Row rows[] = {
        {Key::AccountAppKey, std::string(31, 'a'), hex},
        {Key::AccountAppKey, std::string(33, 'a'), hex},
        {Key::AccountAppKey, "0123456789ABCDEF0123456789abcdef", hex},
        {Key::AccountAppKey, "0123456789abcdef0123456789abcdeg", hex},
        {Key::FirmwareAppKey, " 123456789abcdef0123456789abcdef", hex},
        {Key::FirmwareAppKey, "0123456789abcdef0123456789abcde\n", hex},
        {Key::RendezvousKeyPrefix, std::string(21, 'k'), ascii},
        {Key::RendezvousKeyPrefix, std::string(23, 'k'), ascii},
        {Key::RendezvousKeyPrefix, std::string(21, 'k') + "\t", ascii},
        {Key::RendezvousKeyPrefix, std::string(20, 'k') + "\xC3\xA9", ascii},
        {Key::RendezvousPassword, "+5", number},
        {Key::RendezvousPassword, " 5", number},
        {Key::RendezvousPassword, "5 ", number},
        {Key::RendezvousPassword, "2147483648", number},
        {Key::RendezvousPassword, "-2147483649", number},
        {Key::RendezvousPassword, "0x10", number},
        {Key::RendezvousPassword, "-", number},
    };
    for (const Row& row : rows) {
        // where only labels gtest failures; the error text itself is compared exactly below, and
        // the expected text contains no part of row.text.
        const std::string where = std::string(nameOf(row.key)) + " '" + row.text + "'";
        EXPECT_FALSE(KeySettings::wellFormed(row.key, row.text)) << where;
        // From the store: the error names the setting.
        Sources s;
        s.store[storeName(row.key)] = row.text;
        auto lookup = s.settings().lookup(row.key);
        EXPECT_FALSE(lookup.ok()) << where;
        // A malformed value still leaves the lookup holding the built-in value, so a caller that
        // ignores the error never sends the malformed one.
        EXPECT_EQ(lookup.value, KeySettings::builtIn(row.key)) << where << ": never used";
        EXPECT_EQ(lookup.error, std::string(whatOf(row.key)) + " (the setting " +
                                    storeName(row.key) + ") " + row.form)
            << where;
        // From the environment: it names the variable, even when the store has a good value.
        s.store[storeName(row.key)] = std::string(KeySettings::builtIn(row.key));
        s.environment[KeySettings::environmentVariable(row.key)] = row.text;
        lookup = s.settings().lookup(row.key);
        EXPECT_FALSE(lookup.ok()) << where;
        EXPECT_EQ(lookup.error, std::string(whatOf(row.key)) + " (" +
                                    KeySettings::environmentVariable(row.key) + ") " + row.form)
            << where;
    }
}

TEST(KeySettingsTest, ErrorsListEveryMalformedKeyInOrder) {
    Sources s;
    EXPECT_TRUE(s.settings().errors().empty());
    // One malformed store value, one malformed variable and one good variable: only the two
    // malformed keys are listed, with the account key first.
    s.store[storeName(Key::RendezvousPassword)] = "x";
    s.environment[KeySettings::environmentVariable(Key::AccountAppKey)] = "x";
    s.environment[KeySettings::environmentVariable(Key::FirmwareAppKey)] =
        std::string(32, 'f');  // good
    const auto errors = s.settings().errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              "the account application key (ZIVRA_ACCOUNT_APP_KEY) must be 32 lower-case "
              "hexadecimal characters");
    EXPECT_EQ(errors[1],
              "the rendezvous client password (the setting Keys/RendezvousPassword) must be a "
              "whole number from -2147483648 to 2147483647");
}

// The process's environment and the program's store reach the clients' configurations.
class ProcessKeysTest : public ::testing::Test {
  protected:
    // The process store is reset before the variables are cleared, so no store function capturing
    // this fixture outlives it and later tests see only built-in values.
    ~ProcessKeysTest() override {
        KeySettings::useStore({});
        for (const Key key : KeySettings::kAllKeys)
            setVariable(KeySettings::environmentVariable(key), nullptr);
    }
    // Variables are cleared first so that values in the real environment cannot change the
    // results; the installed function reads the store member on each call.
    void SetUp() override {
        for (const Key key : KeySettings::kAllKeys)
            setVariable(KeySettings::environmentVariable(key), nullptr);
        KeySettings::useStore([this](const char* section, const char* name) {
            const auto it = store.find(std::string(section) + "/" + name);
            return it == store.end() ? std::string() : it->second;
        });
    }

    std::map<std::string, std::string> store;
};

TEST_F(ProcessKeysTest, ClientsTakeTheStoreThenTheEnvironmentOverTheBuiltInValues) {
    struct Values {
        std::string account, firmware, prefix;
        int password;
    };
    // Each call reads every client's configuration afresh, so it reflects the current environment
    // and store.
    const auto current = [] {
        return Values{AccountClient::Config::fromEnvironment().appKey,
                      FirmwareServerClient::defaultConfig().appKey,
                      RendezvousConfig::fromEnvironment().clientKeyPrefix,
                      RendezvousConfig::fromEnvironment().clientPassword};
    };
    Values v = current();
    EXPECT_EQ(v.account, builtin::kAccountAppKey);
    EXPECT_EQ(v.firmware, builtin::kFirmwareAppKey);
    EXPECT_EQ(v.prefix, builtin::kRendezvousClientKeyPrefix);
    EXPECT_EQ(v.password, builtin::kRendezvousClientPassword);

    for (const GoodValues& row : kGood)
        store[storeName(row.key)] = row.first;
    v = current();
    EXPECT_EQ(v.account, kGood[0].first);
    EXPECT_EQ(v.firmware, kGood[1].first);
    EXPECT_EQ(v.prefix, kGood[2].first);
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in an int.
    EXPECT_EQ(v.password, -2147483647 - 1);

    for (const GoodValues& row : kGood)
        setVariable(KeySettings::environmentVariable(row.key), row.second.c_str());
    v = current();
    EXPECT_EQ(v.account, kGood[0].second);
    EXPECT_EQ(v.firmware, kGood[1].second);
    EXPECT_EQ(v.prefix, kGood[2].second);
    EXPECT_EQ(v.password, 2147483647);

    // A malformed value is never sent: the window warns and the built-in value holds.
    for (const Key key : KeySettings::kAllKeys)
        setVariable(KeySettings::environmentVariable(key), "malformed");
    v = current();
    EXPECT_EQ(v.account, builtin::kAccountAppKey);
    EXPECT_EQ(v.firmware, builtin::kFirmwareAppKey);
    EXPECT_EQ(v.prefix, builtin::kRendezvousClientKeyPrefix);
    EXPECT_EQ(v.password, builtin::kRendezvousClientPassword);
    // Each of the four malformed variables gives exactly one error.
    EXPECT_EQ(KeySettings::process().errors().size(), KeySettings::kAllKeys.size());
}

}  // namespace
}  // namespace zivra::test
