/*
 * Checks DeviceListParser::parse, which takes JSON text and returns an optional list holding the
 * element count and the device ids. Whether a single element yields an id is tested by wrapping
 * each candidate element in a one-element array. Other tests cover which whole texts count as a
 * list at all, a 100000-element list, and arrays nested 100000 deep.
 */
#include "account/DeviceListParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zivra {
namespace {

TEST(DeviceListParser, WhichElementsGiveIds) {
    struct Row {
        const char* element;
        std::vector<int> ids;
    };
    const Row rows[] = {
        {R"({"I":1})", {1}},
        {R"({"I":2147483647})", {2147483647}},
        {R"({"I":2147483648})", {}},
        {R"({"I":4294967296})", {}},
        {R"({"I":18446744073709551616})", {}},
        {R"({"I":0})", {}},
        {R"({"I":-1})", {}},
        {R"({"I":-9223372036854775809})", {}},
        {R"({"I":1.5})", {}},
        {R"({"I":7.0})", {7}},
        {R"({"I":1e3})", {1000}},
        {R"({"I":1e-3})", {}},
        {R"({"I":"5"})", {}},
        {R"({"I":true})", {}},
        {R"({"I":null})", {}},
        {R"({"I":[5]})", {}},
        {R"({"I":{"I":5}})", {}},
        {R"({"X":{"I":5}})", {}},
        {R"({"X":1,"I":9,"Y":[{"I":3}]})", {9}},
        {R"({"I":1,"I":2})", {2}},  // the last member wins, as in any JSON object
        {R"({"I":1,"I":"x"})", {}},
        {R"({})", {}},
        {R"([{"I":5}])", {}},
        {R"(5)", {}},
        {R"("I")", {}},
    };
    for (const Row& row : rows) {
        // Wrapping gives the single top-level array that parse accepts; the element is the array's
        // only entry.
        const auto list = DeviceListParser::parse(std::string("[") + row.element + "]");
        ASSERT_TRUE(list) << "element " << row.element;
        EXPECT_EQ(list->count, 1) << "element " << row.element;
        EXPECT_EQ(list->ids, row.ids) << "element " << row.element;
    }
}

// Only text that is exactly one JSON array, with optional surrounding whitespace, is a list.
// Trailing text, a second array, a trailing comma, unclosed input or a number such as 1e400 make
// parse return nullopt.
TEST(DeviceListParser, OnlyOneWholeArrayIsAList) {
    struct Row {
        const char* text;
        bool isList;
    };
    const Row rows[] = {
        {"[]", true},
        {" [ ] \n", true},
        {"", false},
        {"{}", false},
        {"1", false},
        {"\"[]\"", false},
        {"[] []", false},
        {"[{\"I\":1},", false},
        {"[{\"I\":1}]x", false},
        {"[1,]", false},
        {"[{\"I\":1e400}]", false},
        {"null", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DeviceListParser::parse(row.text).has_value(), row.isList)
            << "text '" << row.text << "'";
    }
}

// Each element also carries an N member, which is ignored. All 100000 ids come back in element
// order, from 1 to 100000.
TEST(DeviceListParser, HundredThousandDevices) {
    std::string text = "[";
    for (int i = 1; i <= 100000; ++i) {
        text += R"({"I":)" + std::to_string(i) + R"(,"N":"device"})";
        text += i < 100000 ? "," : "]";
    }
    const auto list = DeviceListParser::parse(text);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count, 100000);
    ASSERT_EQ(list->ids.size(), 100000u);
    EXPECT_EQ(list->ids.front(), 1);
    EXPECT_EQ(list->ids.back(), 100000);
}

// The outer array holds a 100000-deep empty nested array and one object. Both count as elements,
// giving 2, but only the object gives an id.
TEST(DeviceListParser, DeepNestingIsNoDevice) {
    const int depth = 100000;
    const std::string closed =
        "[" + std::string(depth, '[') + std::string(depth, ']') + R"(,{"I":3}])";
    const auto list = DeviceListParser::parse(closed);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->ids, std::vector<int>{3});
    // 100000 opening brackets with nothing closed are not a list.
    EXPECT_FALSE(DeviceListParser::parse(std::string(depth, '[')));
}

}  // namespace
}  // namespace zivra
