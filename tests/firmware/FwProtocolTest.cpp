/*
 * Tests FwProtocol's stateless helpers. These build list and download requests as compact JSON
 * with sorted keys and parse reply text into a JSON object within a size limit. They also read
 * numbers truncated and clamped to int32, turn list elements into FirmwareEntry, and tell late
 * answers from current ones. The last helper checks that a block reply matches its entry and the
 * offset asked for.
 */
#include "firmware/FwProtocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/Base64.h"

namespace zivra {
namespace {

using Json = nlohmann::json;
const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(FwProtocol, RequestsAreCompactAndSorted) {
    // Keys come out in alphabetical order with no spaces. List requests use message 32, and
    // downloads use 33 with a fixed length of 900.
    EXPECT_EQ(FwProtocol::listRequest(3, 0, kKey),
              R"({"A":3,"K":"0123456789abcdef0123456789abcdef","M":32,"O":0})");
    EXPECT_EQ(FwProtocol::downloadRequest("固件 v1.bin", 1800, kKey),
              "{\"F\":\"固件 v1.bin\",\"K\":\"0123456789abcdef0123456789abcdef\","
              "\"L\":900,\"M\":33,\"O\":1800}");
    // A name that is not UTF-8 does not throw.
    EXPECT_NE(FwProtocol::downloadRequest("\xFF", 0, kKey).find("\"F\""), std::string::npos);
}

TEST(FwProtocol, AcceptsOnlyObjectsThatFit) {
    EXPECT_TRUE(FwProtocol::parseReply(R"({"E":2})"));
    EXPECT_FALSE(FwProtocol::parseReply("[1]"));
    EXPECT_FALSE(FwProtocol::parseReply("{\"E\":"));
    EXPECT_FALSE(FwProtocol::parseReply(""));
    // The prefix {"D":" is 6 characters, so this text is 6 + 2040 + 2 = 2048 bytes and is refused.
    std::string big = R"({"D":")" + std::string(2040, 'A') + "\"}";
    EXPECT_FALSE(FwProtocol::parseReply(big));
    // Erasing big.size() - 2047 = 1 character leaves 2047 bytes, which is accepted, so 2047 is the
    // largest reply taken.
    big.erase(10, big.size() - 2047);
    EXPECT_TRUE(FwProtocol::parseReply(big));
}

TEST(FwProtocol, NumbersOfAnyKindTruncateAndStayInRange) {
    const Json reply = Json::parse(R"({"a":7,"b":-3,"c":2.9,"d":-2.9,"e":1e12,"f":-1e12,
        "g":18446744073709551615,"h":"5","i":true,"j":null})");
    struct Case {
        const char* key;
        std::int32_t value;
    };
    // Fractions truncate toward zero and out-of-range values clamp to the int32 bounds, so 1e12
    // and 2^64 - 1 both give 2147483647. Strings, booleans, null and missing keys give the
    // default.
    const Case cases[] = {{"a", 7},          {"b", -3},         {"c", 2},
                          {"d", -2},         {"e", 2147483647}, {"f", -2147483647 - 1},
                          {"g", 2147483647}, {"h", -99},        {"i", -99},
                          {"j", -99},        {"missing", -99}};
    for (const auto& c : cases)
        EXPECT_EQ(FwProtocol::number(reply, c.key, -99), c.value) << c.key;
}

TEST(FwProtocol, ListElementsNeedANameAndAVersion) {
    struct Case {
        const char* element;
        bool kept;
        FirmwareEntry entry;
    };
    // An element is kept only with a non-empty string "N" and a non-negative number "B". A missing
    // or negative "S" becomes 0, a non-string "MD5" becomes empty, and fractions truncate.
    const Case cases[] = {
        {R"({"N":"a.bin","B":1020300,"S":4096,"MD5":"AbC"})",
         true,
         {"a.bin", 1020300, 4096, "AbC"}},
        {R"({"N":"a.bin","B":0})", true, {"a.bin", 0, 0, ""}},
        {R"({"N":"a.bin","B":5,"MD5":7,"S":-4})", true, {"a.bin", 5, 0, ""}},
        {R"({"N":"a.bin","B":5.7,"S":10.2})", true, {"a.bin", 5, 10, ""}},
        {R"({"N":"","B":1})", false, {}},
        {R"({"N":3,"B":1})", false, {}},
        {R"({"B":1})", false, {}},
        {R"({"N":"a.bin"})", false, {}},
        {R"({"N":"a.bin","B":-1})", false, {}},
        {R"({"N":"a.bin","B":"1"})", false, {}},
        {R"("a.bin")", false, {}},
    };
    for (const auto& c : cases) {
        const auto entry = FwProtocol::listEntry(Json::parse(c.element));
        ASSERT_EQ(entry.has_value(), c.kept) << c.element;
        if (entry) {
            EXPECT_EQ(*entry, c.entry) << c.element;
        }
    }
}

TEST(FwProtocol, RepliesNamingAnotherRequestAreLateAnswers) {
    // A reply is taken as late only when its "O" names another offset. One without "O", or one
    // carrying "E", counts as an answer to the current request.
    EXPECT_TRUE(FwProtocol::answersList(Json::parse(R"({"F":[],"O":100})"), 100));
    EXPECT_FALSE(FwProtocol::answersList(Json::parse(R"({"F":[],"O":0})"), 100));
    EXPECT_TRUE(FwProtocol::answersList(Json::parse(R"({"F":[]})"), 100));
    EXPECT_TRUE(FwProtocol::answersList(Json::parse(R"({"E":1,"O":0})"), 100));
    EXPECT_TRUE(FwProtocol::answersBlock(Json::parse(R"({"O":900})"), 900));
    EXPECT_FALSE(FwProtocol::answersBlock(Json::parse(R"({"O":0})"), 900));
    EXPECT_TRUE(FwProtocol::answersBlock(Json::parse(R"({"D":""})"), 900));
    EXPECT_TRUE(FwProtocol::answersBlock(Json::parse(R"({"E":3,"O":0})"), 900));
}

TEST(FwProtocol, ABlockIsTakenOnlyWhenItMatchesTheEntry) {
    // A 1000-byte entry reads as one 900-byte block and one 100-byte block.
    const FirmwareEntry entry{"a.bin", 1, 1000, "0123456789abcdef0123456789ABCDEF"};
    const std::string full = base64Encode(std::string(900, 'x'));
    const std::string rest = base64Encode(std::string(100, 'y'));
    auto reply = [](std::uint64_t o, std::uint64_t s, const std::string& md5,
                    const std::string& d) {
        return Json{{"O", o}, {"S", s}, {"MD5", md5}, {"D", d}};
    };
    // Same digits as the entry's MD5 with the letter case swapped, which must still match.
    const std::string md5 = "0123456789ABCDEF0123456789abcdef";  // other letter case
    struct Case {
        const char* why;
        Json reply;
        std::uint64_t offset;
        std::size_t bytes;  // 0: rejected
    };
    // A block is taken only if its offset equals the one requested, "S" equals the entry size and
    // the MD5 matches. The data must also be non-empty valid base64 that ends within the size, and
    // a short block is allowed. 900 bytes at offset 900 would end at 1800, past 1000.
    const Case cases[] = {
        {"first block", reply(0, 1000, md5, full), 0, 900},
        {"last block", reply(900, 1000, md5, rest), 900, 100},
        {"short block", reply(0, 1000, md5, rest), 0, 100},
        {"other offset", reply(900, 1000, md5, rest), 0, 0},
        {"other size", reply(0, 1001, md5, full), 0, 0},
        {"other md5", reply(0, 1000, "ffffffffffffffffffffffffffffffff", full), 0, 0},
        {"past the end", reply(900, 1000, md5, full), 900, 0},
        {"empty data", reply(0, 1000, md5, ""), 0, 0},
        {"bad base64", reply(0, 1000, md5, "QUJD=A=="), 0, 0},
        {"md5 not a string", Json{{"O", 0}, {"S", 1000}, {"MD5", 5}, {"D", rest}}, 0, 0},
        {"no md5", Json{{"O", 0}, {"S", 1000}, {"D", rest}}, 0, 0},
        {"no offset", Json{{"S", 1000}, {"MD5", md5}, {"D", rest}}, 0, 0},
        {"data not a string", Json{{"O", 0}, {"S", 1000}, {"MD5", md5}, {"D", 5}}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto bytes = FwProtocol::blockBytes(c.reply, entry, c.offset);
        // A refused block counts as 0 bytes, which is why no accepted case expects 0.
        EXPECT_EQ(bytes ? bytes->size() : 0u, c.bytes) << c.why;
    }
}

}  // namespace
}  // namespace zivra
