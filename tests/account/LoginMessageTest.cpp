/*
 * Checks LoginMessage's two directions. buildRequest turns a key, account and password into
 * compact JSON text, or nullopt when the account or password cannot be sent. passwordNumber
 * decides which passwords become a number. parseReply returns nullopt for a datagram that is not a
 * reply and otherwise an AccountReply whose outcome is Accepted, Throttled or Rejected. The reply
 * rows are ordered so that each rule's cases come before the rules it outranks.
 */
#include "account/LoginMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zivra {
namespace {

// Sent verbatim as the request's K member.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Members appear in ascending key order I, K, M, PASS, TEL with no whitespace. The account's
// non-ASCII bytes are written unchanged.
TEST(LoginRequest, IsCompactWithKeysAscendingAndRawUtf8) {
    // "张三" as raw UTF-8, not \u escapes.
    const auto request =
        LoginMessage::buildRequest(kKey, "\xE5\xBC\xA0\xE4\xB8\x89-13800138000", "123456");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, R"({"I":0,"K":")" + kKey +
                            R"(","M":12,"PASS":123456,"TEL":")"
                            "\xE5\xBC\xA0\xE4\xB8\x89-13800138000\"}");
}

// Each of these byte strings is not valid UTF-8, so buildRequest returns nullopt for it.
TEST(LoginRequest, IsNotBuiltForAnAccountThatIsNotUtf8) {
    for (const std::string account :
         {"\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(LoginMessage::buildRequest(kKey, account, "1")) << "account bytes " << account;
    }
}

// A password must be 1 to 10 ASCII digits with a value of at most 2147483647, so "0000000001"
// passes but an 11-digit string of zeros does not. For every row, buildRequest succeeds exactly
// when passwordNumber does, and the number is written as PASS.
TEST(LoginRequest, PasswordNumber) {
    struct Row {
        const char* text;
        std::optional<std::int32_t> number;
    };
    const Row rows[] = {
        {"0", 0},
        {"123456", 123456},
        {"000123", 123},  // the server knows numbers: leading zeros carry nothing
        {"0000000001", 1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"9999999999", std::nullopt},
        {"12345678901", std::nullopt},  // 11 digits
        {"00000000000", std::nullopt},
        {"", std::nullopt},
        {"12a4", std::nullopt},
        {" 123", std::nullopt},
        {"123\n", std::nullopt},
        {"+12", std::nullopt},
        {"-12", std::nullopt},
        {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt},  // full-width digits
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LoginMessage::passwordNumber(row.text), row.number)
            << "password '" << row.text << "'";
        const auto request = LoginMessage::buildRequest(kKey, "a", row.text);
        EXPECT_EQ(request.has_value(), row.number.has_value()) << "password '" << row.text << "'";
        if (request && row.number) {
            EXPECT_NE(request->find("\"PASS\":" + std::to_string(*row.number) + ","),
                      std::string::npos)
                << *request;
        }
    }
}

AccountReply accepted(int count, std::vector<int> ids) {
    return {LoginOutcome::Accepted, count, std::move(ids), 0};
}
AccountReply throttled(int seconds) {
    return {LoginOutcome::Throttled, 0, {}, seconds};
}
// Rejected carries no count, ids or wait seconds.
const AccountReply kRejected{LoginOutcome::Rejected, 0, {}, 0};

// A datagram must be one JSON object with M 247 and P 39 as whole numbers, or it is no reply. R
// exactly "PT" means throttled, and it beats C. RT is rounded up and clamped to 1..86400, and
// defaults to 5 when missing or not a number; 2.5 gives 3 and -7 gives 1. A string C counts all
// its elements but keeps only ids above 0, as with 4 elements and ids {4711, 12}. A string C that
// is not an array gives Accepted with nothing. A missing or non-string C gives Rejected.
TEST(LoginReply, RulesInTheirOrder) {
    struct Row {
        const char* name;
        std::string datagram;
        std::optional<AccountReply> reply;
    };
    const std::vector<Row> rows = {
        {"not JSON", "hello", std::nullopt},
        {"empty", "", std::nullopt},
        {"array", "[247,39]", std::nullopt},
        {"no M", R"({"P":39,"C":"[]"})", std::nullopt},
        {"other P", R"({"M":247,"P":38,"C":"[]"})", std::nullopt},
        {"M as text", R"({"M":"247","P":39,"C":"[]"})", std::nullopt},
        {"fractional M", R"({"M":247.5,"P":39,"C":"[]"})", std::nullopt},
        {"two objects", R"({"M":247,"P":39} {"M":247,"P":39})", std::nullopt},
        {"M and P as 247.0, 39.0", R"({"C":"[]","M":247.0,"P":39.0})", accepted(0, {})},
        {"throttled, no RT", R"({"M":247,"P":39,"R":"PT"})", throttled(5)},
        {"throttled, RT 0", R"({"M":247,"P":39,"R":"PT","RT":0})", throttled(1)},
        {"throttled, RT -7", R"({"M":247,"P":39,"R":"PT","RT":-7})", throttled(1)},
        {"throttled, RT 30", R"({"M":247,"P":39,"R":"PT","RT":30})", throttled(30)},
        {"throttled, RT 2.5", R"({"M":247,"P":39,"R":"PT","RT":2.5})", throttled(3)},
        {"throttled, RT 0.2", R"({"M":247,"P":39,"R":"PT","RT":0.2})", throttled(1)},
        {"throttled, RT 1e300", R"({"M":247,"P":39,"R":"PT","RT":1e300})", throttled(86400)},
        {"throttled, RT beyond 64 bits",
         R"({"M":247,"P":39,"R":"PT","RT":99999999999999999999999})", throttled(86400)},
        {"throttled, RT 2^40", R"({"M":247,"P":39,"R":"PT","RT":1099511627776})", throttled(86400)},
        {"throttled, RT as text", R"({"M":247,"P":39,"R":"PT","RT":"10"})", throttled(5)},
        {"throttling beats C", R"({"C":"[{\"I\":1}]","M":247,"P":39,"R":"PT","RT":9})",
         throttled(9)},
        {"other R", R"({"C":"[{\"I\":1}]","M":247,"P":39,"R":"pt"})", accepted(1, {1})},
        {"empty array", R"({"C":"[]","M":247,"P":39})", accepted(0, {})},
        {"ids above 0 in order",
         R"({"C":"[{\"I\":4711},{\"I\":0},{\"I\":-3},{\"I\":12}]","M":247,"P":39})",
         accepted(4, {4711, 12})},
        {"C not JSON", R"({"C":"oops","M":247,"P":39})", accepted(0, {})},
        {"C an object", R"({"C":"{\"I\":1}","M":247,"P":39})", accepted(0, {})},
        {"C a broken array", R"({"C":"[{\"I\":1},","M":247,"P":39})", accepted(0, {})},
        {"C a number", R"({"C":42,"M":247,"P":39})", kRejected},
        {"C an array itself", R"({"C":[{"I":1}],"M":247,"P":39})", kRejected},
        {"no C", R"({"M":247,"P":39})", kRejected},
        {"other members ignored", R"({"C":"[{\"I\":5,\"N\":\"x\"}]","M":247,"P":39,"Z":[1]})",
         accepted(1, {5})},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LoginMessage::parseReply(row.datagram), row.reply) << "row: " << row.name;
    }
}

// 2040 nested arrays alone are no reply. The same nesting inside an ignored member of a valid
// reply without C still parses and gives Rejected.
TEST(LoginReply, DeeplyNestedDatagramsAreHandled) {
    // As deep as a 4095-byte datagram allows.
    const std::string nested = std::string(2040, '[') + std::string(2040, ']');
    EXPECT_FALSE(LoginMessage::parseReply(nested));
    const std::string member =
        R"({"M":247,"P":39,"X":)" + std::string(2030, '[') + std::string(2030, ']') + "}";
    EXPECT_EQ(LoginMessage::parseReply(member), kRejected);
}

}  // namespace
}  // namespace zivra
