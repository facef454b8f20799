/*
 * Tests that FwListOperation pages through a board's firmware list and stops correctly. Pages are
 * requested by offset "O", valid entries are kept up to 256, and the result says complete,
 * noFirmware or gives an error text. pagedServer serves slices of element(i) with a total in "T",
 * and the case-table test replays fixed replies one page per request. Results are checked
 * alongside the offsets and requests the channel recorded.
 */
#include "firmware/FwListOperation.h"

#include <gtest/gtest.h>

#include "ScriptedFwChannel.h"

namespace zivra {
namespace {

using test::ScriptedFwChannel;
using Json = nlohmann::json;
const std::string kKey = "00112233445566778899aabbccddeeff";
// Every server failure in these tests reports this text, naming the channel's "fw:1259".
const std::wstring kServerText = L"无法连接升级服务器（fw:1259）";

// Each element is valid: entry i is named "fw<i>.bin" with version 1000000 + i and size 100 + i.
Json element(int i) {
    return {{"N", "fw" + std::to_string(i) + ".bin"},
            {"B", 1000000 + i},
            {"S", 100 + i},
            {"MD5", std::string(32, 'a')}};
}

// A server of `count` entries in pages of `pageSize`, total `total` (count when negative).
ScriptedFwChannel::Responder pagedServer(int count, int pageSize, int total = -1) {
    // Echoes the requested offset in "O". For count 300, pageSize 100 and offset 200 it serves
    // fw200 to fw299.
    return [=](const Json& request) -> std::vector<Json> {
        const int first = request.at("O").get<int>();
        Json list = Json::array();
        for (int i = first; i < count && i < first + pageSize; ++i)
            list.push_back(element(i));
        return {Json{{"F", list}, {"O", first}, {"T", total < 0 ? count : total}}};
    };
}

// All three pages of 300 entries are read, but only the first 256 entries are kept.
TEST(FwListOperation, ReadsEveryPageAndKeepsTheFirst256Entries) {
    ScriptedFwChannel server("fw:1259", pagedServer(300, 100));
    const auto result = FwListOperation::run(server, 3, kKey);
    EXPECT_TRUE(result.complete);
    EXPECT_FALSE(result.noFirmware);
    EXPECT_EQ(result.error, L"");
    ASSERT_EQ(result.entries.size(), 256u);
    EXPECT_EQ(result.entries.front(),
              (FirmwareEntry{"fw0.bin", 1000000, 100, std::string(32, 'a')}));
    EXPECT_EQ(result.entries.back().name, "fw255.bin");
    EXPECT_EQ(server.offsets(), (std::vector<long long>{0, 100, 200}));
    // The first list request is for board 3 ("A") at offset 0 with message type 32.
    EXPECT_EQ(server.requests().front(),
              Json::parse(R"({"A":3,"K":")" + kKey + R"(","M":32,"O":0})"));
}

TEST(FwListOperation, EndsEveryWayTheServerCanEndIt) {
    struct Case {
        const char* why;
        std::vector<Json> replies;  // page by page
        bool complete;
        bool noFirmware;
        std::wstring error;
        std::size_t entries;
    };
    const Json one = Json::array({element(0)});
    // E=2 means no firmware for the board, and 2.5 truncates to 2. Other codes, a missing or
    // non-array list and silence are server errors. A page with only invalid elements completes as
    // noFirmware. An empty page before "T" is reached fails but keeps the entries read so far.
    // Without "T" one page is all, and without "O" the next offset follows from the entries
    // counted.
    const Case cases[] = {
        {"no firmware for the board", {Json{{"E", 2}}}, false, true, L"", 0},
        {"other error code", {Json{{"E", 1}}}, false, false, kServerText, 0},
        {"floating error code", {Json{{"E", 2.5}}}, false, true, L"", 0},
        {"no list", {Json{{"T", 1}}}, false, false, kServerText, 0},
        {"list not an array", {Json{{"F", "x"}, {"T", 1}}}, false, false, kServerText, 0},
        {"no reply", {}, false, false, kServerText, 0},
        {"complete but nothing valid",
         {Json{{"F", Json::array({Json{{"N", ""}, {"B", 1}}})}, {"T", 1}}},
         false,
         true,
         L"",
         0},
        {"empty page before the total",
         {Json{{"F", one}, {"O", 0}, {"T", 5}}, Json{{"F", Json::array()}, {"T", 5}}},
         false,
         false,
         kServerText,
         1},
        {"no total: one page is all", {Json{{"F", one}}}, true, false, L"", 1},
        {"no offset: the count goes on from the last",
         {Json{{"F", one}, {"T", 2}}, Json{{"F", Json::array({element(1)})}, {"T", 2}}},
         true,
         false,
         L"",
         2},
    };
    for (const auto& c : cases) {
        std::size_t page = 0;
        ScriptedFwChannel server("fw:1259", [&](const Json&) -> std::vector<Json> {
            // Once the scripted pages run out, every further request gets no reply.
            if (page >= c.replies.size())
                return {};
            return {c.replies[page++]};
        });
        const auto result = FwListOperation::run(server, 3, kKey);
        EXPECT_EQ(result.complete, c.complete) << c.why;
        EXPECT_EQ(result.noFirmware, c.noFirmware) << c.why;
        EXPECT_EQ(result.error, c.error) << c.why;
        EXPECT_EQ(result.entries.size(), c.entries) << c.why;
    }
}

// 1000 entries one per page would need 1000 requests. The operation stops at 40, reports a server
// error and keeps no entries.
TEST(FwListOperation, GivesUpAfter40PagesWithoutAList) {
    // One entry per page, 1000 promised.
    ScriptedFwChannel server("fw:1259", pagedServer(1000, 1));
    const auto result = FwListOperation::run(server, 3, kKey);
    EXPECT_EQ(server.requests().size(), 40u);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.error, kServerText);
    EXPECT_TRUE(result.entries.empty());
}

TEST(FwListOperation, ALateAnswerToTheFirstPageDoesNotRepeatIt) {
    const auto normal = pagedServer(4, 2);
    ScriptedFwChannel server("fw:1259", [&](const Json& request) {
        auto replies = normal(request);
        if (request.at("O") == 2)  // a duplicate of page one arrives first
            replies.insert(replies.begin(), normal(Json{{"O", 0}}).front());
        return replies;
    });
    const auto result = FwListOperation::run(server, 3, kKey);
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.entries.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(result.entries[static_cast<std::size_t>(i)].name, element(i)["N"]) << i;
}

}  // namespace
}  // namespace zivra
