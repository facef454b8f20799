// The value helpers of the network reach: dotted IPv4 texts, the local address choices, the
// rendezvous configuration and its request message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/BuiltinConfig.h"
#include "common/Md5.h"
#include "reach/Ipv4Text.h"
#include "reach/LocalAddresses.h"
#include "reach/RendezvousConfig.h"
#include "reach/RendezvousMessages.h"

namespace zivra {
namespace {

// Table-driven checks of the reach's pure value helpers: IPv4 text parsing and formatting,
// choosing among local addresses, resolving the rendezvous server list, and building the
// rendezvous token and request. Each helper is called directly with literal inputs, and its result
// is compared as returned.
TEST(Ipv4Text, ParsesOnlyPlainDottedQuads) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"10.1.2.3", 0x0A010203u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"256.1.1.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1..3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.2.3.1234", std::nullopt},
        {"localhost", std::nullopt},
        {"10.1.2.?", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIpv4(c.text), c.expected) << c.text;
    EXPECT_EQ(formatIpv4(0xC0A80A01u), "192.168.10.1");
}

TEST(LocalAddresses, StatusTextTakesThreeNonLoopbackAddresses) {
    const std::vector<LocalIpv4> list = {{0x7F000001u, 8},
                                         {0x0A000001u, 24},
                                         {0xA9FE0001u, 16},
                                         {0xC0A80002u, 24},
                                         {0x0B000001u, 8}};
    EXPECT_EQ(localAddressText(list), L"10.0.0.1、169.254.0.1、192.168.0.2");
    EXPECT_EQ(localAddressText({{0x7F000001u, 8}}), L"");
    EXPECT_EQ(localAddressText({}), L"");
}

TEST(LocalAddresses, AddressForATargetPrefersItsOwnNetwork) {
    const std::vector<LocalIpv4> list = {
        {0x7F000001u, 8},   // loopback: never
        {0xA9FE0101u, 16},  // self-assigned: never
        {0x0A000001u, 24},  // 10.0.0.1/24
        {0xC0A80105u, 24},  // 192.168.1.5/24
        {0xAC100001u, 32},  // 172.16.0.1/32
    };
    struct Case {
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"192.168.1.77", "192.168.1.5"},
        {"10.0.0.200", "10.0.0.1"},
        {"172.16.0.1", "172.16.0.1"},
        {"172.16.0.2", "10.0.0.1"},   // /32 holds only itself
        {"169.254.1.9", "10.0.0.1"},  // never the self-assigned one
        {"", "10.0.0.1"},
        {"not an address", "10.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localAddressFor(list, c.target), c.expected) << c.target;
    // With no usable entry the answer is empty, even when the target parses.
    EXPECT_EQ(localAddressFor({{0x7F000001u, 8}, {0xA9FE0101u, 16}}, "10.0.0.1"), "");
    // A zero prefix still yields the entry's own address.
    EXPECT_EQ(localAddressFor({{0x0A000001u, 0}}, "10.0.0.2"), "10.0.0.1") << "no prefix: first";
}

TEST(RendezvousConfig, ServerListsReplaceTheBuiltInOnesInOrder) {
    const auto builtIn = RendezvousConfig::builtIn();
    ASSERT_EQ(builtIn.servers.size(), builtin::kRendezvousServers.size());
    EXPECT_EQ(builtIn.clientKeyPrefix.size(), 22u);

    struct Case {
        const char* name;
        std::optional<std::string_view> setting;
        const char* environment;
        std::vector<std::string> expected;
    };
    // Precedence runs environment, then setting, then built-in, but only for text that parses. An
    // environment entry without a port is refused and the setting is used instead, and an empty
    // setting counts as absent. The key prefix is always the built-in one.
    const Case cases[] = {
        {"nothing", std::nullopt, nullptr, builtIn.servers},
        {"setting", "10.0.0.5:1258", nullptr, {"10.0.0.5:1258"}},
        {"environment wins",
         "10.0.0.5:1258",
         "10.0.0.6:1258, rv.example:9000",
         {"10.0.0.6:1258", "rv.example:9000"}},
        {"bad environment ignored", "10.0.0.5:1258", "10.0.0.6", {"10.0.0.5:1258"}},
        {"empty setting ignored", "", nullptr, builtIn.servers},
    };
    for (const auto& c : cases) {
        const auto config = RendezvousConfig::resolve(c.setting, c.environment);
        EXPECT_EQ(config.servers, c.expected) << c.name;
        EXPECT_EQ(config.clientKeyPrefix, builtIn.clientKeyPrefix) << c.name;
    }
}

TEST(RendezvousConfig, MalformedListsAreRefusedWhole) {
    // Any bad entry empties the whole result: a missing host or port, port 0 or a port over 65535,
    // non-digits in the port, an empty entry, or a space, semicolon or non-ASCII byte in the host.
    const char* bad[] = {"",         "host",     ":1258", "host:", "host:0",     "host:65536",
                         "host:12x", "a:1,,b:2", "a:1,",  "a b:1", "a;rm -rf:1", "h\xc3\xa9:1"};
    for (const char* text : bad)
        EXPECT_TRUE(RendezvousConfig::parseServerList(text).empty()) << text;
    // Spaces around entries are trimmed, and dots, hyphens and underscores are valid in a host.
    EXPECT_EQ(RendezvousConfig::parseServerList(" a:1 ,b.c-d_e:65535"),
              (std::vector<std::string>{"a:1", "b.c-d_e:65535"}));
}

TEST(RendezvousMessages, RequestCarriesTheTokenOfPrefixAndDeviceNumber) {
    const std::string token = rendezvousToken("prefix-of-22-chars-abc", 4711);
    // The token must equal the MD5 hex digest of the prefix followed directly by the device number
    // in decimal.
    EXPECT_EQ(token, md5Hex(std::string("prefix-of-22-chars-abc4711")).value());
    EXPECT_EQ(token.size(), 32u);

    // The exact text pins alphabetical key order, the fixed LNETPORT 1258 and M 10, and S 1 for a
    // true flag.
    EXPECT_EQ(makeRendezvousRequest(4711, true, 77, token, "10.0.0.1"),
              R"({"I":4711,"LNETADDR":"10.0.0.1","LNETPORT":1258,"M":10,"PASSWD":77,"S":1,"TK":")" +
                  token + R"("})");
    // A false flag gives S 0, and an empty local address is sent as 0.0.0.0.
    const auto relay = nlohmann::json::parse(makeRendezvousRequest(4711, false, 77, token, ""));
    EXPECT_EQ(relay["S"], 0);
    EXPECT_EQ(relay["LNETADDR"], "0.0.0.0");
}

}  // namespace
}  // namespace zivra
