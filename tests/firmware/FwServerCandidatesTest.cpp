/*
 * Tests FwServerCandidates, which reads "host:port" lines from the server file text and merges
 * them with built-in servers. It can also move the last server that worked to the front and build
 * the failure text naming the servers tried.
 */
#include "firmware/FwServerCandidates.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

using Lines = std::vector<std::string>;

TEST(FwServerCandidates, TakesOnlyHostColonPortLines) {
    struct Case {
        const char* why;
        std::string file;
        Lines taken;
    };
    // After blanks are trimmed, a line needs a non-empty host, exactly one colon and a port of 1
    // to 5 digits from 1 to 65535, leading zeros allowed. CR or LF ends a line, duplicates and "#"
    // are kept as written, and any trailing text rejects the line.
    const Case cases[] = {
        {"plain", "fw.example:1259\n", {"fw.example:1259"}},
        {"blanks trimmed", "  10.0.0.5:1259\t\r\n", {"10.0.0.5:1259"}},
        {"CR alone ends a line", "a:1\rb:2", {"a:1", "b:2"}},
        {"port 0", "a:0", {}},
        {"port 65536", "a:65536", {}},
        {"port 65535", "a:65535", {"a:65535"}},
        {"six digits", "a:001259", {}},
        {"leading zeros", "a:01259", {"a:01259"}},
        {"empty port", "a:", {}},
        {"starts with the colon", ":1259", {}},
        {"no colon", "fw.example", {}},
        {"text after the port", "a:1259 # main", {}},
        {"second colon", "a:12:59", {}},
        {"empty lines skipped", "\n\n  \na:1\n\n", {"a:1"}},
        {"duplicates kept in order", "b:2\na:1\nb:2", {"b:2", "a:1", "b:2"}},
        {"no comment syntax", "#a:1", {"#a:1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FwServerCandidates::parseFile(c.file), c.taken) << c.why;
}

TEST(FwServerCandidates, ReadsOnlyTheFirst2047Bytes) {
    // The line starts at byte 2039, so its last byte ("5") is byte 2047, the 2048th.
    const std::string file = std::string(2038, ' ') + "\nabc:12345\nlate:1\n";
    // The cut falls inside the line, and the kept part "abc:1234" is still a valid candidate, so
    // it is taken while "late:1" is never seen.
    EXPECT_EQ(FwServerCandidates::parseFile(file), (Lines{"abc:1234"}));
}

TEST(FwServerCandidates, BuiltinsFollowTheFileOnceEach) {
    const Lines builtins{"10.0.0.1:1259", "fw.example:1259"};
    // Built-ins follow the file's lines and are skipped when the file already names them.
    EXPECT_EQ(FwServerCandidates::build({}, builtins), builtins);
    // A built-in named in the file is tried once, at the file's place.
    EXPECT_EQ(FwServerCandidates::build({"fw.example:1259", "mine:7"}, builtins),
              (Lines{"fw.example:1259", "mine:7", "10.0.0.1:1259"}));
}

TEST(FwServerCandidates, TheLastGoodServerGoesFirst) {
    Lines list{"a:1", "b:2", "c:3"};
    // The named server moves to the front and the others keep their order. An unknown or empty
    // name leaves the list unchanged.
    FwServerCandidates::preferLastGood(list, "c:3");
    EXPECT_EQ(list, (Lines{"c:3", "a:1", "b:2"}));
    FwServerCandidates::preferLastGood(list, "gone:4");
    EXPECT_EQ(list, (Lines{"c:3", "a:1", "b:2"}));
    FwServerCandidates::preferLastGood(list, "");
    EXPECT_EQ(list, (Lines{"c:3", "a:1", "b:2"}));
}

TEST(FwServerCandidates, FailureTextsNameTheServers) {
    // Servers are joined inside the text's parentheses, and an empty list leaves the parentheses
    // empty.
    EXPECT_EQ(FwServerCandidates::unreachableText({"a:1", "b:2"}),
              L"无法连接升级服务器（a:1、b:2）");
    EXPECT_EQ(FwServerCandidates::unreachableText({}), L"无法连接升级服务器（）");
    EXPECT_EQ(FwServerCandidates::serverText("127.0.0.1:1259"),
              L"无法连接升级服务器（127.0.0.1:1259）");
}

}  // namespace
}  // namespace zivra
