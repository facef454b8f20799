/*
 * Checks the JSON text produced for boot loader commands and the parsing of its replies. Commands
 * are compact with their keys sorted, and a block carries its data base64-encoded with a checksum.
 * A reply counts as an acknowledgement only when each expected field is an integer with the right
 * value.
 */
#include "firmware/BootLoaderMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace zivra {
namespace {

TEST(BootLoaderMessages, CommandsAreCompactAndSorted) {
    EXPECT_EQ(BootLoaderMessages::switchToBootLoader(), R"({"C":10,"M":6,"P":10})");
    EXPECT_EQ(BootLoaderMessages::identityQuery(), R"({"M":5,"P":26})");
    EXPECT_EQ(BootLoaderMessages::erase(), R"({"M":246})");
    EXPECT_EQ(BootLoaderMessages::finish(), R"({"M":244})");
    const std::vector<std::uint8_t> full(60, 0xFF);
    const std::string block = BootLoaderMessages::block(7, full.data(), full.size());
    // 60 bytes of 0xFF encode to 80 base64 characters, all '/', and the checksum is their byte
    // sum, 60 × 255 = 15300. The single byte 0x41 gives QQ== and 65.
    EXPECT_EQ(block, R"({"C":")" + std::string(80, '/') + R"(","CK":15300,"M":245,"P":7})");
    const std::uint8_t one[] = {0x41};
    EXPECT_EQ(BootLoaderMessages::block(0, one, 1), R"({"C":"QQ==","CK":65,"M":245,"P":0})");
}

TEST(BootLoaderMessages, OnlyMatchingIntegerRepliesAcknowledge) {
    struct Case {
        const char* reply;
        bool erase;
        bool block3;
    };
    // An absent C counts as success for erase but not for a block. A string or float where an
    // integer belongs, a wrong block number or message code, a non-object, and unparsable text all
    // fail.
    const Case cases[] = {
        {R"({"M0":246})", true, false},
        {R"({"C":0,"M0":246})", true, false},
        {R"({"C":1,"M0":246})", false, false},
        {R"({"M0":246.0})", false, false},
        {R"({"C":0,"M0":245,"P":3})", false, true},
        {R"({"C":1,"M0":245,"P":3})", false, false},
        {R"({"C":0,"M0":245,"P":2})", false, false},
        {R"({"M0":245,"P":3})", false, false},
        {R"({"C":"0","M0":245,"P":3})", false, false},
        {R"({"C":0,"M0":245,"P":"3"})", false, false},
        {R"({"C":0,"M0":244,"P":3})", false, false},
        {R"([246])", false, false},
        {"not json", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BootLoaderMessages::isEraseAck(c.reply), c.erase) << c.reply;
        EXPECT_EQ(BootLoaderMessages::isBlockAck(c.reply, 3), c.block3) << c.reply;
    }
}

}  // namespace
}  // namespace zivra
