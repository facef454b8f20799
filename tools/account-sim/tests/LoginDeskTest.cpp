// The simulator's answers, from the server's side, to hand-written requests.
#include "LoginDesk.h"

#include <gtest/gtest.h>

namespace zivra::accountsim {
namespace {

const std::string kKey(32, '0');

// Writes the keys in ascending order with no blanks, the only layout answerDatagram accepts; tel
// is pasted in unescaped, so the caller supplies any JSON escapes.
std::string request(const std::string& tel, long long password, const std::string& key = kKey) {
    return R"({"I":0,"K":")" + key + R"(","M":12,"PASS":)" + std::to_string(password) +
           R"(,"TEL":")" + tel + "\"}";
}

// One account whose accepted reply lists devices 4711 and 4712.
AccountSimOptions withAccount() {
    AccountSimOptions options;
    options.accounts.push_back({"13800138000", 123, {4711, 4712}});
    return options;
}

// Bad requests get no reply at all, and no row asks for junk, so every junk list stays empty.
TEST(LoginDesk, AnswersByAccountAndPassword) {
    const auto options = withAccount();
    struct Row {
        std::string name;
        std::string datagram;
        std::string log;
        std::optional<std::string> reply;
    };
    // In the control-character row, "a\\nb" puts the JSON escape \n into the datagram. It parses
    // to a newline and dumps back as \n, so the compact check passes, and printable then shows it
    // as '?'.
    const std::vector<Row> rows = {
        {"accepted", request("13800138000", 123), "REQUEST 13800138000 accepted",
         R"({"C":"[{\"I\":4711},{\"I\":4712}]","M":247,"P":39})"},
        {"wrong password", request("13800138000", 124), "REQUEST 13800138000 rejected",
         R"({"M":247,"P":39})"},
        {"unknown account", request("1", 123), "REQUEST 1 rejected", R"({"M":247,"P":39})"},
        {"wrong key", request("13800138000", 123, std::string(32, 'f')),
         "REQUEST 13800138000 rejected-key", R"({"M":247,"P":39})"},
        {"not compact", R"({"I":0, "K":"x","M":12,"PASS":1,"TEL":"a"})",
         "BAD-REQUEST not compact with ascending keys", std::nullopt},
        {"keys out of order", R"({"K":"x","I":0,"M":12,"PASS":1,"TEL":"a"})",
         "BAD-REQUEST not compact with ascending keys", std::nullopt},
        {"PASS as text", R"({"I":0,"K":"x","M":12,"PASS":"1","TEL":"a"})",
         "BAD-REQUEST missing or wrong I, K, M, PASS or TEL", std::nullopt},
        {"other M", R"({"I":0,"K":"x","M":13,"PASS":1,"TEL":"a"})",
         "BAD-REQUEST missing or wrong I, K, M, PASS or TEL", std::nullopt},
        {"not JSON", "hello", "BAD-REQUEST not a JSON object", std::nullopt},
        {"control characters in the log", request("a\\nb", 1), "REQUEST a?b rejected",
         R"({"M":247,"P":39})"},
    };
    for (const Row& row : rows) {
        const Answer answer = answerDatagram(options, row.datagram);
        EXPECT_EQ(answer.log, row.log) << "row " << row.name;
        EXPECT_EQ(answer.reply, row.reply) << "row " << row.name;
        EXPECT_TRUE(answer.junk.empty()) << "row " << row.name;
    }
}

TEST(LoginDesk, ModesOnDemand) {
    auto options = withAccount();
    // "0" is inserted verbatim as RT, and the empty string leaves RT out; tel "x" is never looked
    // up because throttling comes before the account list.
    options.throttleRt = "0";
    EXPECT_EQ(answerDatagram(options, request("x", 1)).reply,
              R"({"M":247,"P":39,"R":"PT","RT":0})");
    options.throttleRt = "";
    EXPECT_EQ(answerDatagram(options, request("x", 1)).reply, R"({"M":247,"P":39,"R":"PT"})");

    options = withAccount();
    // devicesText replaces the device list and is quoted as a JSON string whether or not it is
    // JSON.
    options.devicesText = "not json";
    EXPECT_EQ(answerDatagram(options, request("13800138000", 123)).reply,
              R"({"C":"not json","M":247,"P":39})");

    options = withAccount();
    // The accepted reply gets blanks before its closing brace up to exactly 4095 bytes.
    options.padTo = 4095;
    const auto padded = answerDatagram(options, request("13800138000", 123)).reply;
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->size(), 4095u);
    EXPECT_EQ(padded->back(), '}');

    options = withAccount();
    options.silent = true;
    const Answer silent = answerDatagram(options, request("13800138000", 123));
    EXPECT_EQ(silent.log, "REQUEST 13800138000 silent");
    EXPECT_FALSE(silent.reply);

    options = withAccount();
    // The answer carries four junk datagrams, the last being the 4096-byte login reply, and the
    // real reply still follows them.
    options.junk = true;
    const Answer junk = answerDatagram(options, request("13800138000", 123));
    ASSERT_EQ(junk.junk.size(), 4u);
    EXPECT_EQ(junk.junk.back().size(), 4096u);
    EXPECT_TRUE(junk.reply);

    options = withAccount();
    // A custom reply goes out unchanged, even for an unknown account.
    options.reply = "raw";
    EXPECT_EQ(answerDatagram(options, request("x", 1)).reply, "raw");
}

TEST(AccountSimOptions, StaysOnLoopback) {
    // Puts the program name first; argv points into args, which lives until parseOptions returns.
    const auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "zivra-account-sim");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        AccountSimOptions options;
        std::string error;
        return parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
    };
    // Port 0 after the colon is allowed.
    EXPECT_TRUE(parse({"--bind", "127.0.0.1", "--decoy-from", "127.0.0.2:0"}));
    EXPECT_FALSE(parse({"--bind", "10.0.0.1"}));
    EXPECT_FALSE(parse({"--decoy-from", "0.0.0.0"}));
    EXPECT_FALSE(parse({"--answer-from", "192.168.1.1:7000"}));
    // Negative device ids are allowed, and --throttle takes any valid JSON, here a number.
    EXPECT_TRUE(parse({"--account", "a:1:1,-2,3", "--throttle", "1e300"}));
    // One more than the largest allowed password.
    EXPECT_FALSE(parse({"--account", "a:2147483648"}));
    // "{" is not valid JSON, and "none" is the only other text accepted.
    EXPECT_FALSE(parse({"--throttle", "{"}));
}

}  // namespace
}  // namespace zivra::accountsim
