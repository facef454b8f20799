/*
 * Checks the link message helpers. The builders write compact JSON with keys in sorted order.
 * tryParseMessage accepts any well-formed JSON and leaves its output as it was on failure. The
 * field readers accept only members of the exact JSON type and otherwise give a default or an
 * empty result. parseIdentity requires integer "A" and "I" members and fills defaults for the
 * rest.
 */
#include "link/MessageCodec.h"

#include <gtest/gtest.h>

namespace zivra {
namespace {

TEST(MessageBuilders, WriteCompactSortedBytes) {
    struct Case {
        std::string built;
        const char* expected;
    };
    // Keys come out sorted (C, M, P, S) whatever the argument order. A slot of -1 leaves out "S",
    // while slot 0 keeps it. Queries carry M 5 and sets carry M 6.
    const Case cases[] = {
        {makeSet(DeviceParam::Coupling, 1, 0), R"({"C":1,"M":6,"P":15,"S":0})"},
        {makeSet(DeviceParam::RunState, 0, -1), R"({"C":0,"M":6,"P":10})"},
        {makeSet(DeviceParam::TriggerLevel, -1500, 2), R"({"C":-1500,"M":6,"P":23,"S":2})"},
        {makeSet(DeviceParam::RecordLength, 600, -1), R"({"C":600,"M":6,"P":31})"},
        {makeQuery(DeviceParam::Identity, -1), R"({"M":5,"P":26})"},
        {makeQuery(DeviceParam::ChannelType, 2), R"({"M":5,"P":27,"S":2})"},
        {makeQuery(DeviceParam::ChannelCalibration, 0), R"({"M":5,"P":36,"S":0})"},
        {makeKeepAlive(), R"({"M":253})"},
        {makeLanHello(), R"({"M":251})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, c.expected);
}

TEST(TryParseMessage, AcceptsAnyJsonAndRejectsTheRestWithoutTouchingOut) {
    // `out` is set to 42 first, so any failed parse that wrote into it would show in the check
    // after the failures.
    nlohmann::json out = 42;
    EXPECT_FALSE(tryParseMessage("{\"M\":", out));
    EXPECT_FALSE(tryParseMessage("", out));
    // The parse also fails for text that is valid JSON in structure but carries bytes that are not
    // valid UTF-8 inside a string.
    EXPECT_FALSE(tryParseMessage("{\"N\":\"\xFF\"}", out));  // invalid UTF-8 in a string
    EXPECT_FALSE(tryParseMessage("{} trailing", out));
    EXPECT_EQ(out, 42);

    ASSERT_TRUE(tryParseMessage("[1,2]", out));
    EXPECT_TRUE(out.is_array());
    ASSERT_TRUE(tryParseMessage(R"({"P":10,"M":4,"C":1})", out));
    EXPECT_TRUE(out.is_object());
}

// Only JSON integers that fit in 32 bits are read. 1.0 and 1e2 parse as floating numbers and are
// refused. 2147483648 and 4294967301 are out of range, while INT32_MIN and INT32_MAX themselves
// are accepted.
TEST(IntField, ReadsOnlyIntegersThatFit) {
    nlohmann::json m;
    ASSERT_TRUE(tryParseMessage(
        R"({"a":7,"b":-3,"c":1.0,"d":1e2,"e":"5","f":true,"g":null,"h":4294967301,"i":-2147483648,"j":2147483647,"k":2147483648})",
        m));
    struct Case {
        const char* key;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"a", 7},  {"b", -3}, {"c", -1},        {"d", -1},        {"e", -1}, {"f", -1},
        {"g", -1}, {"h", -1}, {"i", INT32_MIN}, {"j", INT32_MAX}, {"k", -1}, {"absent", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intField(m, c.key, -1), c.expected) << "key " << c.key;
        // No row holds -1 itself, so -1 means the member was not read.
        EXPECT_EQ(hasIntField(m, c.key), c.expected != -1) << "key " << c.key;
    }
    // A message that is not an object gives the default instead of failing.
    EXPECT_EQ(intField(nlohmann::json::array({1}), "a", -1), -1);
}

// Only true and false are read; 1 and "true" give no value.
TEST(BoolField, ReadsOnlyBooleans) {
    nlohmann::json m;
    ASSERT_TRUE(tryParseMessage(R"({"t":true,"f":false,"i":1,"s":"true"})", m));
    EXPECT_EQ(boolField(m, "t"), std::optional<bool>(true));
    EXPECT_EQ(boolField(m, "f"), std::optional<bool>(false));
    EXPECT_FALSE(boolField(m, "i").has_value());
    EXPECT_FALSE(boolField(m, "s").has_value());
    EXPECT_FALSE(boolField(m, "absent").has_value());
}

TEST(NameField, ConvertsUtf8AndIgnoresOtherTypes) {
    nlohmann::json m;
    ASSERT_TRUE(tryParseMessage(R"({"N":"\u793a\u6ce2\u5668 A"})", m));
    EXPECT_EQ(nameField(m), L"\u793A\u6CE2\u5668 A");
    ASSERT_TRUE(tryParseMessage(R"({"N":""})", m));
    EXPECT_EQ(nameField(m), L"");
    ASSERT_TRUE(tryParseMessage(R"({"N":12})", m));
    EXPECT_EQ(nameField(m), L"");
}

TEST(ParseIdentity, RequiresIntegerBoardTypeAndDeviceNumber) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Wrong types, a missing member, an array wrapper and text that is not JSON are all refused,
    // while negative numbers are still valid.
    const Case cases[] = {
        {R"({"A":3,"I":7})", true},    {R"({"A":1.0,"I":7})", false},
        {R"({"A":3})", false},         {R"({"I":7})", false},
        {R"({"A":"3","I":7})", false}, {R"({"A":3,"I":null})", false},
        {R"([{"A":3,"I":7}])", false}, {"not json", false},
        {R"({"A":-1,"I":-1})", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIdentity(c.text).has_value(), c.valid) << c.text;
}

TEST(ParseIdentity, FillsDefaultsForAbsentMembers) {
    const auto id = parseIdentity(R"({"A":3,"I":7})");
    ASSERT_TRUE(id);
    // The defaults are channel count 0, check-online false, firmware -1 and an empty name, in the
    // member order boardType, deviceNumber, channelCount, checkOnline, firmwareVersion, name.
    EXPECT_EQ(*id, (DeviceIdentity{3, 7, 0, false, -1, L""}));
}

TEST(ParseIdentity, ReadsEveryMember) {
    struct Case {
        const char* text;
        DeviceIdentity expected;
    };
    // CHECKONLINE 5 reads as true and 0 as false, but the string "yes" does not count. CHAMOUNT
    // 2.5 and B "1" fall back to their defaults. M and P are ignored.
    const Case cases[] = {
        {R"({"N":"Scope","I":4711,"CHECKONLINE":true,"CHAMOUNT":4,"B":105,"A":2,"M":4,"P":26})",
         {2, 4711, 4, true, 105, L"Scope"}},
        {R"({"A":6,"I":1,"CHECKONLINE":5})", {6, 1, 0, true, -1, L""}},
        {R"({"A":6,"I":1,"CHECKONLINE":0})", {6, 1, 0, false, -1, L""}},
        {R"({"A":6,"I":1,"CHECKONLINE":"yes","CHAMOUNT":2.5,"B":"1"})", {6, 1, 0, false, -1, L""}},
    };
    for (const auto& c : cases) {
        const auto id = parseIdentity(c.text);
        ASSERT_TRUE(id) << c.text;
        EXPECT_EQ(*id, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace zivra
