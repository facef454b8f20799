/*
 * Checks the pure text helpers of AccountServers: splitting a comma-separated server list, parsing
 * one host:port candidate, parsing a dotted IPv4 address, and choosing which list applies. Each
 * test calls a helper directly and compares its return value, with no network or clock involved.
 * The choice test ties these together: a list is used only if parseList finds at least one entry
 * in it, otherwise the next source is tried, ending with the built-in list.
 */
#include "account/AccountServers.h"

#include <gtest/gtest.h>

#include "common/BuiltinConfig.h"

namespace zivra {
namespace {

using Strings = std::vector<std::string>;

// Entries are split on commas and trimmed of spaces and tabs, and empty entries are dropped. Input
// with no entries, including an empty string, gives an empty list.
TEST(AccountServers, ListEntriesAreTrimmedAndEmptyOnesDropped) {
    EXPECT_EQ(AccountServers::parseList("127.0.0.1:7000"), Strings{"127.0.0.1:7000"});
    EXPECT_EQ(AccountServers::parseList(" a:1 ,\tb:2,, ,c:3 "), (Strings{"a:1", "b:2", "c:3"}));
    EXPECT_EQ(AccountServers::parseList(""), Strings{});
    EXPECT_EQ(AccountServers::parseList(" , ,"), Strings{});
}

// Each row is a text and the candidate expected from it, or nullopt. A candidate needs a non-empty
// host and a port of plain decimal digits in 1..65535. Signs, spaces and non-digits are refused,
// and "a:0006996" is refused although its value is in range.
TEST(AccountServers, Candidate) {
    struct Row {
        const char* text;
        std::optional<ServerCandidate> candidate;
    };
    const Row rows[] = {
        {"127.0.0.1:6996", ServerCandidate{"127.0.0.1", 6996}},
        {"localhost:1", ServerCandidate{"localhost", 1}},
        {"a:65535", ServerCandidate{"a", 65535}},
        {"a:1:2", std::nullopt},  // the port is everything after the first colon
        {"a:65536", std::nullopt},
        {"a:0", std::nullopt},
        {"a:", std::nullopt},
        {":6996", std::nullopt},
        {"a", std::nullopt},
        {"a:69x6", std::nullopt},
        {"a:+6996", std::nullopt},
        {"a: 6996", std::nullopt},
        {"a:0006996", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        // The streamed text names the failing row in the test output.
        EXPECT_EQ(AccountServers::parseCandidate(row.text), row.candidate) << "text " << row.text;
    }
}

TEST(AccountServers, DottedIpv4) {
    struct Row {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const Row rows[] = {
        {"127.0.0.1", 0x7F000001u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.1.2.3", 0x0A010203u},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"1..3.4", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {"localhost", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"", std::nullopt},
        {"1.2.3.-4", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AccountServers::parseDottedIpv4(row.text), row.address) << "text " << row.text;
    }
}

TEST(AccountServers, EnvironmentBeatsSettingBeatsBuiltIn) {
    // The expected default list is copied from builtin::kAccountServers into a vector to compare
    // with builtIn().
    const Strings builtIn(builtin::kAccountServers.begin(), builtin::kAccountServers.end());
    EXPECT_EQ(AccountServers::builtIn(), builtIn);
    EXPECT_EQ(AccountServers::choose("127.0.0.1:7001", "127.0.0.1:7002"),
              Strings{"127.0.0.1:7001"});
    EXPECT_EQ(AccountServers::choose(std::nullopt, "127.0.0.1:7002,localhost:7003"),
              (Strings{"127.0.0.1:7002", "localhost:7003"}));
    // Set but naming nothing counts as unset.
    EXPECT_EQ(AccountServers::choose(" , ", "127.0.0.1:7002"), Strings{"127.0.0.1:7002"});
    // Neither source names a server, so the built-in list applies, whether an argument is nullopt,
    // empty or only whitespace.
    EXPECT_EQ(AccountServers::choose(std::nullopt, ""), builtIn);
    EXPECT_EQ(AccountServers::choose("", " "), builtIn);
}

}  // namespace
}  // namespace zivra
